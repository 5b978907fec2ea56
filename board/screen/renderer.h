#pragma once
// Brings a terminal from what it shows to what a screen model holds, sending only the difference:
// the cells that changed, with the fewest cursor moves and colour changes it can find, and the
// cursor left where the model has it. A terminal smaller than the screen shows the part of it
// that fits, top-left, and nothing is ever written where it would wrap a line or scroll.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "board/screen/frame_pacer.h"
#include "board/screen/screen_model.h"

namespace kestovar::board {

class TerminalRenderer {
 public:
  enum class Charset {
    kUtf8,   // a Unicode terminal: every CP437 byte as the UTF-8 of its glyph
    kCp437,  // a BBS terminal that takes CP437 bytes as they are
  };

  explicit TerminalRenderer(Charset charset) : charset_(charset) {}

  // The bytes for the terminal. The first frame, and the first after Invalidate, clears the
  // terminal and draws every cell; later ones only what changed since the previous frame. Empty
  // when nothing changed.
  std::string Frame(const ScreenModel& model);

  // Forgets what the terminal shows (after a shell ran in it, or it was resized).
  void Invalidate() { valid_ = false; }
  // The terminal's size in columns and rows (0 when it cannot tell: taken as 80 x 25). The next
  // frame draws everything anew.
  void Resize(int columns, int rows);

  // The bytes that show `text` (UTF-8) on the terminal's first line below the screen, clipped to
  // its width, and put the cursor back; empty when the terminal has no line below the screen.
  std::string BelowScreen(const ScreenModel& model, std::string_view text);

  // The screen's rows in use (down to the last one that shows anything), in their colours, as
  // lines for the terminal's ordinary screen once the board has left its own: clipped to the
  // terminal's width, each line ending with the colours reset.
  std::string LastPage(const ScreenModel& model) const;

 private:
  struct Position {
    int column;
    int row;
  };

  void DrawCell(std::string& out, const ScreenModel& model, Position at);
  void MoveTo(std::string& out, const ScreenModel& model, Position to);
  bool CanReprint(const ScreenModel& model, Position to) const;
  void SetPen(std::string& out, std::uint8_t attribute);
  void AppendGlyph(std::string& out, std::uint8_t character) const;
  void AppendText(std::string& out, std::string_view utf8, int width) const;

  Charset charset_;
  int terminal_columns_ = ScreenModel::kColumns;
  int terminal_rows_ = ScreenModel::kRows;
  int visible_columns_ = ScreenModel::kColumns;  // of the screen, those the terminal has room for
  int visible_rows_ = ScreenModel::kRows;
  bool valid_ = false;  // shown_ is what the terminal shows (of its visible part)
  std::array<std::array<Cell, ScreenModel::kColumns>, ScreenModel::kRows> shown_{};
  std::optional<std::uint8_t> pen_;  // the terminal's colour, as a PC attribute
  std::optional<Position> cursor_;   // the terminal's cursor, when it is certain
};

}  // namespace kestovar::board
