#pragma once
// Sends files to a caller by ZMODEM: the send program runs as a child and its bytes are relayed
// through the caller's connection.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "board/callers/connection/caller_connection.h"
#include "board/callers/transfer/transfer_result.h"

namespace kestovar::board {

struct SendRequest {
  std::vector<std::filesystem::path> files;
  // The caller's download kilobytes left: the files that do not fit (in order) are refused
  // before anything is sent.
  std::int64_t kilobytes_left = 0;
  std::string command;  // the program and its options (ZmodemSend of BOARD.CFG)
};

// The download kilobytes a file of `bytes` counts for: each kilobyte begun counts whole.
std::int64_t DownloadKilobytes(std::uint64_t bytes);

TransferResult SendFiles(CallerConnection& connection, const SendRequest& request,
                         const TransferHooks& hooks);

}  // namespace kestovar::board
