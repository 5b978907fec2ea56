#pragma once
// Line input over a caller's connection (a CallerConnection, or any node console): the board
// echoes what is typed itself, as the caller's terminal was told it would (unless the terminal
// said it echoes for itself), Backspace and DEL
// erase, Enter (CR, or a lone LF) ends the line. A password is echoed as nothing. Only printable
// ASCII is taken; other control bytes and the escape sequences of cursor and function keys are
// dropped. What is typed after an Enter waits for the next line.
#include <string>
#include <string_view>
#include <utility>

#include "board/callers/login/line_io.h"
#include "board/node/node_console.h"

namespace kestovar::board {

class CallerLineIo : public LineIo {
 public:
  // The most typed ahead kept for the next lines (as a keyboard's queue); more is dropped.
  static constexpr std::size_t kTypedAheadLimit = 512;
  // Bytes received while one line is read that end the call: no one types that much at a login.
  static constexpr std::size_t kFloodLimit = 64 * 1024;

  explicit CallerLineIo(NodeConsole& console) : console_(console) {}
  ~CallerLineIo() override;
  CallerLineIo(const CallerLineIo&) = delete;
  CallerLineIo& operator=(const CallerLineIo&) = delete;

  // Takes bytes the caller typed before the first line was asked for, as typed now (up to
  // kTypedAheadLimit).
  void TypedAhead(std::string_view typed) { Keep(typed); }
  // What the caller typed after the last line taken, for whatever reads the connection next.
  std::string TakeTypedAhead() { return std::exchange(pending_, {}); }
  void Write(std::string_view text) override { console_.Write(text); }
  LineRead ReadLine(std::size_t max_length, Echo echo, std::chrono::milliseconds idle) override;

 private:
  enum class Escape { kNone, kStarted, kSequence };
  // Takes one typed byte into `line`, adding what it shows to `echo_out`; true at Enter.
  bool Take(char byte, std::string& line, std::size_t max_length, Echo echo, std::string& echo_out);
  // Adds `typed` to what is pending, up to kTypedAheadLimit; the rest is dropped.
  void Keep(std::string_view typed);
  // Takes what is pending; true when it held an Enter (the rest stays pending).
  bool TakePending(std::string& line, std::size_t max_length, Echo echo);

  NodeConsole& console_;
  std::string pending_;  // typed, not taken yet
  Escape escape_ = Escape::kNone;
};

}  // namespace kestovar::board
