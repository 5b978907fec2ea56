#pragma once
// A scripted console for node tests: bytes typed at the terminal, handed out in pieces (each at
// once, or a while after the piece before it was read), and everything the node wrote.
#include <chrono>
#include <deque>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include <stdlib.h>

#include "board/node/node_console.h"
#include "tests/board/platform/temp_dir.h"

namespace kestovar::board::testing {

class FakeConsole : public NodeConsole {
 public:
  // After this many waits with nothing left to type, the node is stuck: the test fails.
  static constexpr int kStuckWaits = 20000;

  using Clock = std::chrono::steady_clock;

  // Bytes typed in one piece (one read gives them all).
  void Type(std::string bytes) { TypeLater(std::chrono::milliseconds(0), std::move(bytes)); }
  // Bytes typed `after` the piece before them was read (or after now, when none is left).
  void TypeLater(std::chrono::milliseconds after, std::string bytes) {
    if (pieces_.empty()) front_ready_ = Clock::now() + after;
    pieces_.push_back({std::move(bytes), after});
  }

  bool WaitReadable(std::chrono::microseconds timeout) override {
    last_wait_ = timeout;
    if (!pieces_.empty()) {
      const auto left = front_ready_ - Clock::now();
      if (left > Clock::duration::zero()) {
        std::this_thread::sleep_for(std::min<Clock::duration>(timeout, left));
      }
      return Clock::now() >= front_ready_;
    }
    if (++empty_waits_ > kStuckWaits) throw std::runtime_error("the script has no more keys");
    std::this_thread::sleep_for(
        std::min<std::chrono::microseconds>(timeout, std::chrono::milliseconds(1)));
    return false;
  }
  std::string ReadAvailable() override {
    if (pieces_.empty() || Clock::now() < front_ready_) return {};
    std::string piece = std::move(pieces_.front().bytes);
    pieces_.pop_front();
    if (!pieces_.empty()) front_ready_ = Clock::now() + pieces_.front().after;
    empty_waits_ = 0;
    return piece;
  }
  void Write(std::string_view bytes) override { written_ += bytes; }
  std::pair<int, int> Size() const override { return size_; }
  std::uint64_t size_reports() const override { return size_reports_; }
  bool AtEnd() const override { return hung_up_; }
  void Suspend() override { ++suspends_; }
  void Resume() override { ++resumes_; }

  // The terminal goes away: AtEnd from now on.
  void HangUp() { hung_up_ = true; }
  // The terminal's columns and rows; {0, 0} (unknown) unless set.
  void SetSize(int columns, int rows) { size_ = {columns, rows}; }
  // The terminal reports a new size on its own, as a caller's telnet client does.
  void ReportSize(int columns, int rows) {
    size_ = {columns, rows};
    ++size_reports_;
  }
  const std::string& written() const { return written_; }
  int suspends() const { return suspends_; }
  bool idle() const { return pieces_.empty(); }
  // The longest the node last asked to wait for input.
  std::chrono::microseconds last_wait() const { return last_wait_; }

 private:
  struct Piece {
    std::string bytes;
    std::chrono::milliseconds after;
  };
  std::deque<Piece> pieces_;
  Clock::time_point front_ready_;
  std::chrono::microseconds last_wait_{-1};
  std::string written_;
  std::pair<int, int> size_{0, 0};
  std::uint64_t size_reports_ = 0;
  int empty_waits_ = 0;
  int suspends_ = 0;
  int resumes_ = 0;
  bool hung_up_ = false;
};

// A fresh temporary directory, removed at the end of the test.
using kestovar::testing::TempDir;

}  // namespace kestovar::board::testing
