/*
 * Builds the line from single bytes and echoes just what it takes, so that screen and line stay
 * the same.
 */
#include "board/node/line_editor.h"

namespace kestovar::board {

std::string EditLine(const std::function<void(std::string_view)>& echo, int max_length,
                     bool digits_only, const std::function<std::uint8_t()>& next_character) {
  std::string line;
  while (true) {
    const std::uint8_t c = next_character();
    if (c == '\r' || c == '\n') return line;
    if (c == '\b' || c == 0x7F) {
      if (!line.empty()) {
        line.pop_back();
        // Steps back, blanks the character and steps back again; on an empty line nothing is
        // echoed, so the text before it stays.
        echo("\b \b");
      }
      continue;
    }
    const bool allowed = digits_only ? (c >= '0' && c <= '9') : (c >= 0x20 && c != 0x7F);
    if (allowed && static_cast<int>(line.size()) < max_length) {
      line.push_back(static_cast<char>(c));
      echo(std::string(1, static_cast<char>(c)));
    }
  }
}

}  // namespace kestovar::board
