#pragma once
// Line input and output with a caller, as the login dialog needs it: text out, and one line in,
// shown as it is typed or (a password) not at all, that gives up when the caller types nothing
// for a while or hangs up.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <thread>

namespace kestovar::board {

enum class Echo { kShown, kHidden };

struct LineRead {
  // kFlood: the caller sent far more than anyone types, and the call is to end.
  enum class End { kLine, kIdle, kHungUp, kFlood };
  End end = End::kLine;
  std::string text;  // the line, without its Enter
};

class LineIo {
 public:
  virtual ~LineIo() = default;
  virtual void Write(std::string_view text) = 0;
  // One line of at most `max_length` characters; kIdle once `idle` passes without a key, or at
  // once when `idle` is not positive.
  virtual LineRead ReadLine(std::size_t max_length, Echo echo, std::chrono::milliseconds idle) = 0;
  // Waits `time` without reading: what the caller types meanwhile waits for the next line.
  virtual void Pause(std::chrono::milliseconds time) { std::this_thread::sleep_for(time); }
};

}  // namespace kestovar::board
