#include "board/node/line_editor.h"

namespace kestovar::board {
namespace {

constexpr std::uint8_t kEscape = 0x1B;

// The line and where the cursor stands in it, echoed as it changes.
class Line {
 public:
  explicit Line(const std::function<void(std::string_view)>& echo) : echo_(echo) {}

  void Insert(char c) {
    text_.insert(text_.begin() + static_cast<std::ptrdiff_t>(at_), c);
    ++at_;
    RedrawFrom(at_ - 1, 0);
  }
  void EraseBefore() {
    if (at_ == 0) return;
    --at_;
    echo_("\b");
    text_.erase(at_, 1);
    RedrawFrom(at_, 1);
  }
  void EraseAt() {
    if (at_ == text_.size()) return;
    text_.erase(at_, 1);
    RedrawFrom(at_, 1);
  }
  void MoveTo(std::size_t to) {
    if (to < at_) Back(at_ - to);
    if (to > at_) echo_(std::string_view(text_).substr(at_, to - at_));
    at_ = to;
  }
  void Take(TerminalKey key) {
    switch (key) {
      case TerminalKey::kLeft:
        MoveTo(at_ == 0 ? 0 : at_ - 1);
        break;
      case TerminalKey::kRight:
        MoveTo(at_ == text_.size() ? at_ : at_ + 1);
        break;
      case TerminalKey::kHome:
        MoveTo(0);
        break;
      case TerminalKey::kEnd:
        MoveTo(text_.size());
        break;
      case TerminalKey::kDelete:
        EraseAt();
        break;
      default:
        break;
    }
  }
  std::size_t size() const { return text_.size(); }
  std::string& text() { return text_; }

 private:
  // Echoes the text from `from` on and `blanks` blanks after it, then goes back to the cursor.
  void RedrawFrom(std::size_t from, std::size_t blanks) {
    echo_(std::string_view(text_).substr(from));
    if (blanks > 0) echo_(std::string(blanks, ' '));
    Back(text_.size() - from + blanks - (at_ - from));
  }
  void Back(std::size_t count) {
    if (count > 0) echo_(std::string(count, '\b'));
  }

  const std::function<void(std::string_view)>& echo_;
  std::string text_;
  std::size_t at_ = 0;
};

}  // namespace

std::string EditLine(const std::function<void(std::string_view)>& echo, int max_length,
                     bool digits_only, const std::function<std::uint8_t()>& next_character,
                     const NextByteWithin& next_within) {
  Line line(echo);
  bool after_escape = false;  // the key before was a lone Escape
  while (true) {
    const std::uint8_t c = next_character();
    const bool tail = after_escape && (c == '[' || c == 'O');
    after_escape = false;
    if (tail && next_within) {
      line.Take(ReadSequenceTail(c, next_within));
      continue;
    }
    if (c == kEscape) {
      if (!next_within) continue;
      const TerminalKey key = ReadEscapeSequence(next_within);
      after_escape = key == TerminalKey::kEscape;
      line.Take(key);
      continue;
    }
    if (c == '\r' || c == '\n') return std::move(line.text());
    if (c == '\b' || c == 0x7F) {
      line.EraseBefore();
      continue;
    }
    const bool allowed = digits_only ? (c >= '0' && c <= '9') : (c >= 0x20 && c != 0x7F);
    if (allowed && static_cast<int>(line.size()) < max_length) line.Insert(static_cast<char>(c));
  }
}

}  // namespace kestovar::board
