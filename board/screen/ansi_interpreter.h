#pragma once
// The ANSI-BBS sequences that printed text may carry, applied to a screen model: colours (SGR),
// cursor position and moves, erase screen and line, save and restore cursor. Every other sequence
// is read to its end and dropped; bytes outside sequences are written to the model as they are.
#include <array>
#include <cstdint>
#include <string_view>

#include "board/screen/screen_model.h"

namespace kestovar::board {

class AnsiInterpreter {
 public:
  explicit AnsiInterpreter(ScreenModel& model) : model_(model) {}

  // Interprets `bytes`; a sequence split across calls is completed by the next call. One byte
  // of text (the commonest print, a spin wheel's frame) goes straight to the model.
  void Write(std::string_view bytes) {
    if (bytes.size() == 1 && state_ == State::kText && bytes.front() != kEscapeByte) {
      model_.Write(static_cast<std::uint8_t>(bytes.front()));
      return;
    }
    WriteRun(bytes);
  }
  // True when `byte` would be written to the model as a glyph (no sequence under way, not ESC);
  // the model's own TryWriteGlyph may then write it in place.
  bool TakesGlyph(char byte) const { return state_ == State::kText && byte != kEscapeByte; }
  // Writes `bytes` as Write does when they are one glyph of text that fits on the cursor's line;
  // otherwise does nothing and returns false.
  bool TryWriteGlyph(std::string_view bytes) {
    return bytes.size() == 1 && state_ == State::kText && bytes.front() != kEscapeByte &&
           model_.TryWriteGlyph(static_cast<std::uint8_t>(bytes.front()));
  }

  static constexpr std::size_t kMaxParameters = 16;
  static constexpr std::size_t kMaxString = 512;

 private:
  enum class State { kText, kEscape, kEscapeIntermediate, kCsi, kString };
  static constexpr char kEscapeByte = '\x1b';

  void WriteRun(std::string_view bytes);
  void WriteByte(std::uint8_t byte);
  bool HandleInSequence(std::uint8_t byte);
  void OnEscape(std::uint8_t byte);
  void OnEscapeIntermediate(std::uint8_t byte);
  void OnCsi(std::uint8_t byte);
  void OnString(std::uint8_t byte);
  void StartCsi();
  void Dispatch(std::uint8_t final_byte);
  int ParameterCount() const;
  int Parameter(std::size_t index) const;  // missing parameters are 0
  int Count(std::size_t index) const;      // a count or position: missing or 0 means 1
  void SelectGraphicRendition();
  void ApplySgr(int code);
  int ExtendedColour(bool background, std::size_t next);
  void SetBase(bool background, int pc_colour);
  void SetBright(bool background, bool bright);
  void EraseDisplay(int mode);
  void EraseLine(int mode);
  void ClearLineStart(int row, int last_column);
  void ClearWholeLine(int row);
  void MoveBy(int columns, int rows);
  int Column() const;  // the cursor column, 1-80 (the model may be at 81, waiting to wrap)
  void SaveCursor();
  void RestoreCursor();

  ScreenModel& model_;
  State state_ = State::kText;
  std::array<int, kMaxParameters> parameters_{};
  std::size_t parameter_index_ = 0;  // the parameter the digits go to
  bool private_ = false;  // the sequence has a private marker, sub-parameters or intermediates
  std::uint8_t attribute_ = 0x07;  // the colour an SGR sequence is building
  bool reversed_ = false;          // SGR 7 is in force
  std::size_t string_length_ = 0;
  int saved_column_ = 1;
  int saved_row_ = 1;
};

}  // namespace kestovar::board
