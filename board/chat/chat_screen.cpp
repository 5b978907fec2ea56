/*
 * Keeps each side's typing as a list of lines and repaints that side's whole half after a key.
 * Both sides go through Type, which edits the lines, trims them to the half's height and calls
 * Draw; the caller's bytes pass the escape filter first. Each half always holds at least one line,
 * which Type and Draw rely on when they call back().
 */
#include "board/chat/chat_screen.h"

#include <algorithm>

namespace kestovar::board {
namespace {

constexpr std::uint8_t kBarColour = 0x1F;     // bright white on blue
constexpr std::uint8_t kCallerColour = 0x0E;  // yellow
constexpr std::uint8_t kSysopColour = 0x0B;   // bright cyan
constexpr std::uint8_t kHintColour = 0x07;
constexpr int kSysopBarRow = 13;

// `text` across a whole row in `colour`, cut or padded to the screen's width.
void Bar(ScreenModel& screen, int row, std::uint8_t colour, std::string_view text) {
  screen.SetColor(colour);
  screen.GotoXY(1, row);
  // Padding with blanks also wipes what the row showed before, so a shortened line leaves no
  // remains.
  std::string line(text.substr(0, ScreenModel::kColumns));
  line.resize(ScreenModel::kColumns, ' ');
  for (const char c : line) screen.PutGlyph(static_cast<std::uint8_t>(c));
}

bool Printable(std::uint8_t byte) {
  return byte >= 0x20 && byte != 0x7F;
}

}  // namespace

ChatScreen::ChatScreen(ScreenModel& screen, std::string_view caller_name, int node)
    : screen_(screen) {
  caller_ = Half{2, kCallerColour};
  sysop_ = Half{kSysopBarRow + 1, kSysopColour};
  screen_.SetColor(kHintColour);
  screen_.Clear();
  Bar(screen_, 1, kBarColour,
      " Node " + std::to_string(node) + ": " + std::string(caller_name) + " chats with the sysop");
  Bar(screen_, kSysopBarRow, kBarColour, " The sysop");
  Bar(screen_, ScreenModel::kRows, kHintColour, " Type to chat. Esc at the sysop's side ends it.");
  // The sysop's half is blank after Clear; drawing the caller's empty half last puts the cursor
  // there.
  Draw(caller_);
}

void ChatScreen::CallerTyped(std::uint8_t byte) {
  if (escapes_.Typed(byte)) Type(caller_, byte);
}

void ChatScreen::SysopTyped(std::uint8_t byte) {
  Type(sysop_, byte);
}

void ChatScreen::Type(Half& half, std::uint8_t byte) {
  auto& line = half.lines.back();
  if (byte == '\r' || byte == '\n') {
    // LF adds no line, so CR LF counts as one Enter.
    if (byte == '\r') half.lines.emplace_back();
  } else if (byte == 0x08 || byte == 0x7F) {
    // Backspace stops at the start of the line and does not rejoin the previous one.
    if (!line.empty()) line.pop_back();
  } else if (Printable(byte)) {
    // One column less than the screen, because Draw puts a blank before each line.
    if (line.size() == ScreenModel::kColumns - 1) half.lines.emplace_back();
    half.lines.back().push_back(static_cast<char>(byte));
  } else {
    return;
  }
  if (half.lines.size() > kHalfRows) {
    // Drops the oldest lines: with 12 lines and 11 rows, the first goes.
    half.lines.erase(half.lines.begin(), half.lines.end() - kHalfRows);
  }
  Draw(half);
}

// The half's lines, then the cursor after the last of them: both terminals show it where the
// last key went.
void ChatScreen::Draw(const Half& half) {
  for (int at = 0; at < kHalfRows; ++at) {
    const auto index = static_cast<std::size_t>(at);
    Bar(screen_, half.top + at, half.colour,
        index < half.lines.size() ? " " + half.lines[index] : std::string());
  }
  const int last = static_cast<int>(half.lines.size()) - 1;
  screen_.GotoXY(2 + static_cast<int>(half.lines.back().size()), half.top + last);
}

}  // namespace kestovar::board
