#pragma once
// The caller's side of a transfer over a socket pair: a real rz or sz child whose bytes a small
// telnet client relays to and from the board (undoubling IAC from the board, doubling FFh to it,
// agreeing to BINARY and refusing every other option).
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "board/callers/transfer/child_process.h"

namespace kestovar::testing {

class CallerSide {
 public:
  // Runs `words` in `directory`; with `drop_after` set, hangs up once that many bytes went
  // either way (and ends its own program).
  CallerSide(int socket, std::vector<std::string> words, std::filesystem::path directory,
             std::uint64_t drop_after = 0);
  ~CallerSide();
  // Waits for the caller's program to end; its exit status (-1 when it could not start or was
  // ended by the hang-up).
  int Finish();
  // How many BINARY requests the board made (WILL or DO BINARY).
  int binary_requests() const { return binary_requests_; }
  // When the caller's program ended (valid after Finish): what the caller sees as the end.
  std::chrono::steady_clock::time_point ended_at() const { return ended_at_; }

 private:
  void Run(const std::vector<std::string>& words, const std::filesystem::path& directory);
  std::string FromBoard(std::string_view bytes);

  int socket_;
  std::uint64_t drop_after_;
  std::thread thread_;
  int status_ = -1;
  std::atomic<int> binary_requests_{0};
  std::chrono::steady_clock::time_point ended_at_{};
  enum class State { kData, kIac, kOption, kSub, kSubIac } state_ = State::kData;
  std::uint8_t command_ = 0;
  std::string replies_;
};

}  // namespace kestovar::testing
