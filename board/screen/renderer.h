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

// The escape sequences a terminal is sent. Every dialect uses absolute moves (ESC [ row ; col H),
// erase (ESC [ K, ESC [ 2 J) and colours by SGR 0 and 30-37 / 40-47; the rest depends on what the
// terminal takes.
struct TerminalDialect {
  // Bright colours as 90-97 and 100-107; otherwise a bright foreground is bold (SGR 1) and a
  // bright background blinks (SGR 5), as on a PC, and turning either off resets (SGR 0).
  bool aixterm_colours = true;
  // The cursor is hidden while a frame draws (ESC [ ? 25 l / h).
  bool hides_cursor = true;
  // Relative moves (ESC [ n A / B / C / D) where they are shorter.
  bool relative_moves = true;
};

// The local terminal: everything above.
inline constexpr TerminalDialect kLocalDialect{};
// A plain ANSI-BBS terminal: nothing but the common sequences.
inline constexpr TerminalDialect kAnsiBbsDialect{false, false, false};
// A caller's xterm-like terminal: the common sequences, its 16 colours and the hidden cursor.
inline constexpr TerminalDialect kXtermCallerDialect{true, true, false};

class TerminalRenderer {
 public:
  enum class Charset {
    kUtf8,   // a Unicode terminal: every CP437 byte as the UTF-8 of its glyph
    kCp437,  // a BBS terminal that takes CP437 bytes as they are
  };

  explicit TerminalRenderer(Charset charset, TerminalDialect dialect = kLocalDialect)
      : charset_(charset), dialect_(dialect) {}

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

  // The bytes that show `pc_text` in `attribute` over the bottom line the terminal shows of the
  // screen, the rest of the line cleared in that colour, and put the cursor back. What the model
  // holds there is drawn again once the terminal is drawn anew (Invalidate).
  std::string OverBottomLine(const ScreenModel& model, std::string_view pc_text,
                             std::uint8_t attribute);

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
  TerminalDialect dialect_;
  int terminal_columns_ = ScreenModel::kColumns;
  int terminal_rows_ = ScreenModel::kRows;
  int visible_columns_ = ScreenModel::kColumns;  // of the screen, those the terminal has room for
  int visible_rows_ = ScreenModel::kRows;
  bool valid_ = false;  // shown_ is what the terminal shows (of its visible part)
  std::array<std::array<Cell, ScreenModel::kColumns>, ScreenModel::kRows> shown_{};
  std::optional<std::uint8_t> pen_;  // the terminal's colour, as a PC attribute
  std::optional<Position> cursor_;   // the terminal's cursor, when it is certain
};

// Appends the bytes that show a CP437 character on a terminal in `charset`. A CP437 terminal gets
// its control bytes, which it would act on rather than show, as '?' (NUL as a blank), so a screen
// can never carry a sequence to it.
void AppendTerminalGlyph(std::string& out, TerminalRenderer::Charset charset,
                         std::uint8_t character);

}  // namespace kestovar::board
