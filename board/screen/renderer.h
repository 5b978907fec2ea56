#pragma once
// Brings a terminal from what it shows to what a screen model holds, sending only the difference:
// the cells that changed, with the fewest cursor moves and colour changes it can find, and the
// cursor left where the model has it.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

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

  Charset charset_;
  bool valid_ = false;  // shown_ is what the terminal shows
  std::array<std::array<Cell, ScreenModel::kColumns>, ScreenModel::kRows> shown_{};
  std::optional<std::uint8_t> pen_;  // the terminal's colour, as a PC attribute
  std::optional<Position> cursor_;   // the terminal's cursor, when it is certain
};

}  // namespace kestovar::board
