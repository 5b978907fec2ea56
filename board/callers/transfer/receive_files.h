#pragma once
// Receives files from a caller by ZMODEM: the receive program runs as a child in the call's own
// empty folder, its bytes relayed through the caller's connection; then each file is
// checked and moved into the target directory.
//
// A received file is kept when its name, in the PC character set, has no control byte, no path
// (no "/", "\" or ":"), no leading dot, and it is not empty. It never replaces a file of the
// target directory: on a clash it takes the first free name of NAME-1.EXT, NAME-2.EXT, ... When
// the transfer fails or the caller drops, only the files the program reported whole are kept,
// never one cut short. The call's folder is emptied before and after.
#include <filesystem>
#include <string>

#include "board/callers/connection/caller_connection.h"
#include "board/callers/transfer/transfer_result.h"

namespace kestovar::board {

struct ReceiveRequest {
  std::filesystem::path call_folder;  // the call's own folder; made when missing
  std::filesystem::path target_directory;
  std::string command;  // the program and its options (ZmodemReceive of BOARD.CFG)
};

TransferResult ReceiveFiles(CallerConnection& connection, const ReceiveRequest& request,
                            const TransferHooks& hooks);

// Checks one received file of the call's folder as above and copies it into the target
// directory (`serial` numbers the copies' temporary names).
FileOutcome KeepReceivedFile(const std::filesystem::directory_entry& entry,
                             const std::filesystem::path& target_directory, std::uint64_t& serial);

// The PC form of a received file's Linux name: UTF-8 mapped to PC bytes ('_' for a character the
// PC set lacks), any other byte taken as a PC byte. Empty when the name is refused, with `reason`.
std::string ReceivedPcName(std::string_view linux_name, std::string& reason);

}  // namespace kestovar::board
