#pragma once
// Receives files from a caller by ZMODEM: the receive program runs as a child in the call's own
// empty folder, its bytes relayed through the caller's connection; then each file is
// checked and moved into the target directory.
//
// A received file is kept when its name, in the PC character set, has no control byte, no path
// (no "/", "\" or ":"), no leading dot, and it is not empty. It never replaces a file of the
// target directory: on a clash it takes the first free name of NAME-1.EXT, NAME-2.EXT, ... When
// the transfer fails or the caller drops, only the files the program reported whole are kept,
// never one cut short, nor one larger than the request's limit or the room left above its floor
// of free space. The call's folder is emptied before and after.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>

#include "board/callers/connection/caller_connection.h"
#include "board/callers/transfer/transfer_result.h"

namespace kestovar::board {

struct ReceiveRequest {
  std::filesystem::path call_folder;  // the call's own folder; made when missing
  std::filesystem::path target_directory;
  std::string command;  // the program and its options (ZmodemReceive of BOARD.CFG)
  // The most bytes one file may have; the program cannot write a file past it or past the room
  // (RLIMIT_FSIZE), and a file cut short there is not kept.
  std::uint64_t file_limit = std::numeric_limits<std::uint64_t>::max();
  // The free bytes an upload leaves at the least, in the call's folder and the target.
  std::uint64_t free_floor = 0;
  // Asked for each file that would be kept, with its size: false (its day's uploads are used up)
  // and the file is not kept. None: every file may be kept.
  std::function<bool(std::uint64_t bytes)> may_keep = nullptr;
};

// The bytes a file may take before the free space of the call's folder or of the target falls
// below the floor (0: no room for an upload).
std::uint64_t UploadRoom(const ReceiveRequest& request);

TransferResult ReceiveFiles(CallerConnection& connection, const ReceiveRequest& request,
                            const TransferHooks& hooks);

// Checks one received file of the call's folder as above (the request's limits included) and
// copies it into the request's target directory (`serial` numbers the copies' temporary names).
FileOutcome KeepReceivedFile(const std::filesystem::directory_entry& entry,
                             const ReceiveRequest& request, std::uint64_t& serial);

// The PC form of a received file's Linux name: UTF-8 mapped to PC bytes ('_' for a character the
// PC set lacks), any other byte taken as a PC byte. Empty when the name is refused, with `reason`.
std::string ReceivedPcName(std::string_view linux_name, std::string& reason);

}  // namespace kestovar::board
