#pragma once
// What a transfer tells its caller: each file's fate, and progress while it runs.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kestovar::board {

struct TransferProgress {
  std::string file;  // the file's name as the program reported it
  std::uint64_t bytes = 0;
  std::uint64_t size = 0;  // 0 while not known
  double bytes_per_second = 0;
  std::chrono::seconds left{0};  // 0 when not known
};

struct TransferHooks {
  std::function<void(std::string_view line)> log;  // the program's messages, one line each
  std::function<void(const TransferProgress&)> progress;
  // Asked now and then; true ends the transfer at once (the board is closing), as a failure.
  std::function<bool()> stop;
  // What the caller typed before the transfer began (five Ctrl-X, say), for the program first.
  std::string typed_ahead;
};

struct FileOutcome {
  std::filesystem::path path;  // a sent file's path; a received file's final path
  std::string pc_name;         // a received file's name in the PC character set
  bool done = false;           // sent, or received and kept
  std::uint64_t bytes = 0;
  std::string reason;  // why not done
  // A sent file's bytes that went out to the caller: all of them when done, else at most what
  // the connection carried of it (what a caller who resumes or drops at the end still had).
  std::uint64_t relayed = 0;
};

struct TransferResult {
  std::vector<FileOutcome> files;
  bool caller_dropped = false;
  std::string error;  // the program could not be started
  // The bytes of the files sent, for the caller's download kilobytes.
  std::uint64_t bytes_sent = 0;
};

}  // namespace kestovar::board
