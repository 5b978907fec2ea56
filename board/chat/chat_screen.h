#pragma once
// The split screen of a chat between the sysop and the caller, drawn on the node's screen model
// (both terminals see it): a heading on the top line, the caller's half above, a bar naming the
// sysop's half, the sysop's half below, and a hint on the bottom line. Each half takes its own
// typing: printed characters wrap at the line's end, Enter starts a new line, Backspace takes
// the last character of the line back, and a full half scrolls up alone. The caller's cursor
// and function keys (ESC sequences) are dropped whole.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "board/chat/escape_filter.h"
#include "board/screen/screen_model.h"

namespace kestovar::board {

class ChatScreen {
 public:
  static constexpr int kHalfRows = 11;  // rows 2-12 the caller's, 14-24 the sysop's

  // Draws the empty chat over whatever the screen showed.
  ChatScreen(ScreenModel& screen, std::string_view caller_name, int node);

  // A byte typed by the caller, a byte typed at the sysop's side.
  void CallerTyped(std::uint8_t byte);
  void SysopTyped(std::uint8_t byte);

 private:
  struct Half {
    int top = 0;  // the screen row of its first line
    std::uint8_t colour = 0;
    std::vector<std::string> lines{std::string()};
  };

  void Type(Half& half, std::uint8_t byte);
  void Draw(const Half& half);

  ScreenModel& screen_;
  Half caller_;
  Half sysop_;
  EscapeFilter escapes_;  // takes the caller's key sequences out
};

}  // namespace kestovar::board
