#include "board/screen/ansi_interpreter.h"

#include <algorithm>

#include "board/screen/ansi_bytes.h"
#include "board/screen/ansi_colour.h"

namespace kestovar::board {
namespace {

using namespace ansi;

constexpr int kMaxParameterValue = 9999;
constexpr std::uint8_t kDefaultAttribute = 0x07;
constexpr std::uint8_t kForegroundBright = 0x08;
constexpr std::uint8_t kBackgroundBright = 0x80;

bool IsControl(std::uint8_t byte) {
  return byte < 0x20;
}

// Sets the base colour (0-7) of the foreground or the background of a PC attribute.
std::uint8_t WithBase(std::uint8_t attribute, bool background, int pc_colour) {
  const int shift = background ? 4 : 0;
  const int cleared = attribute & ~(0x07 << shift);
  return static_cast<std::uint8_t>(cleared | ((pc_colour & 7) << shift));
}

// Swaps the base colours of foreground and background; the bright bits stay where they are.
std::uint8_t SwapBases(std::uint8_t attribute) {
  const int foreground = attribute & 0x07;
  const int background = (attribute >> 4) & 0x07;
  return static_cast<std::uint8_t>((attribute & 0x88) | (foreground << 4) | background);
}

}  // namespace

// Text between sequences goes to the model as it is scanned for the ESC that ends it, in one
// pass; sequences are read byte by byte.
void AnsiInterpreter::WriteRun(std::string_view bytes) {
  const std::size_t size = bytes.size();
  std::size_t at = 0;
  while (at < size) {
    if (state_ != State::kText) {
      WriteByte(static_cast<std::uint8_t>(bytes[at++]));
      continue;
    }
    for (; at < size; ++at) {
      const auto byte = static_cast<std::uint8_t>(bytes[at]);
      if (byte == kEsc) {
        state_ = State::kEscape;
        ++at;
        break;
      }
      model_.Write(byte);
    }
  }
}

void AnsiInterpreter::WriteByte(std::uint8_t byte) {
  switch (state_) {
    case State::kText:
      if (byte == kEsc) {
        state_ = State::kEscape;
      } else {
        model_.Write(byte);
      }
      return;
    case State::kEscape:
      OnEscape(byte);
      return;
    case State::kEscapeIntermediate:
      OnEscapeIntermediate(byte);
      return;
    case State::kCsi:
      OnCsi(byte);
      return;
    case State::kString:
      OnString(byte);
      return;
  }
}

// Inside any sequence: ESC starts a new one, CAN and SUB abandon it, other control bytes act as
// they do in text, DEL is ignored, and a byte of the upper half ends the sequence and is shown.
// Returns true when the byte was one of these.
bool AnsiInterpreter::HandleInSequence(std::uint8_t byte) {
  if (byte == kEsc) {
    state_ = State::kEscape;
  } else if (byte == kCancel || byte == kSubstitute) {
    state_ = State::kText;
  } else if (IsControl(byte)) {
    model_.Write(byte);
  } else if (byte >= 0x80) {
    state_ = State::kText;
    model_.Write(byte);
  } else if (byte != kDelete) {
    return false;
  }
  return true;
}

void AnsiInterpreter::OnEscape(std::uint8_t byte) {
  if (HandleInSequence(byte)) return;
  if (byte == '[') {
    StartCsi();
    return;
  }
  if (IsStringIntroducer(byte)) {  // OSC, DCS, SOS, PM, APC: a string up to BEL or ST
    state_ = State::kString;
    string_length_ = 0;
    return;
  }
  if (IsIntermediate(byte)) {
    state_ = State::kEscapeIntermediate;
    return;
  }
  state_ = State::kText;  // a two-byte sequence: only save and restore cursor act
  if (byte == '7') SaveCursor();
  if (byte == '8') RestoreCursor();
}

// ESC, intermediates and a final byte (such as a character-set choice): read and dropped.
void AnsiInterpreter::OnEscapeIntermediate(std::uint8_t byte) {
  if (HandleInSequence(byte)) return;
  if (!IsIntermediate(byte)) state_ = State::kText;
}

// The body of a control string: dropped up to BEL or ESC (which begins the ESC \ that ends it).
// CAN and SUB abandon it; one that never ends gives the screen back after kMaxString bytes.
void AnsiInterpreter::OnString(std::uint8_t byte) {
  const bool abandoned = byte == kBell || byte == kCancel || byte == kSubstitute;
  if (byte == kEsc) {
    state_ = State::kEscape;
  } else if (abandoned || ++string_length_ >= kMaxString) {
    state_ = State::kText;
  }
}

void AnsiInterpreter::StartCsi() {
  state_ = State::kCsi;
  parameters_.fill(0);
  parameter_index_ = 0;
  private_ = false;
}

void AnsiInterpreter::OnCsi(std::uint8_t byte) {
  if (HandleInSequence(byte)) return;
  if (byte >= '0' && byte <= '9') {
    if (parameter_index_ < kMaxParameters) {
      int& value = parameters_[parameter_index_];
      value = std::min(value * 10 + (byte - '0'), kMaxParameterValue);
    }
  } else if (byte == ';') {
    if (parameter_index_ < kMaxParameters) ++parameter_index_;
  } else if (IsFinal(byte)) {
    state_ = State::kText;
    if (!private_) Dispatch(byte);
  } else {
    private_ = true;  // sub-parameters, private markers, intermediates: not ours
  }
}

int AnsiInterpreter::ParameterCount() const {
  return static_cast<int>(std::min(parameter_index_ + 1, kMaxParameters));
}

int AnsiInterpreter::Parameter(std::size_t index) const {
  return index < kMaxParameters ? parameters_[index] : 0;
}

int AnsiInterpreter::Count(std::size_t index) const {
  return std::max(Parameter(index), 1);
}

void AnsiInterpreter::Dispatch(std::uint8_t final_byte) {
  switch (final_byte) {
    case 'm':
      SelectGraphicRendition();
      break;
    case 'H':
    case 'f':
      model_.GotoXY(Count(1), Count(0));
      break;
    case 'A':
      MoveBy(0, -Count(0));
      break;
    case 'B':
      MoveBy(0, Count(0));
      break;
    case 'C':
      MoveBy(Count(0), 0);
      break;
    case 'D':
      MoveBy(-Count(0), 0);
      break;
    case 'J':
      EraseDisplay(Parameter(0));
      break;
    case 'K':
      EraseLine(Parameter(0));
      break;
    case 's':
      SaveCursor();
      break;
    case 'u':
      RestoreCursor();
      break;
    default:
      break;  // everything else is dropped
  }
}

void AnsiInterpreter::SelectGraphicRendition() {
  attribute_ = model_.color();
  const int count = ParameterCount();
  for (int index = 0; index < count; ++index) {
    const int code = parameters_[static_cast<std::size_t>(index)];
    if (code == 38 || code == 48) {
      index += ExtendedColour(code == 48, static_cast<std::size_t>(index) + 1);
    } else {
      ApplySgr(code);
    }
  }
  model_.SetColor(attribute_);
}

// The colour a base colour code sets: foreground or background, unless reverse video is in
// force, which shows each in the other's place.
void AnsiInterpreter::SetBase(bool background, int pc_colour) {
  attribute_ = WithBase(attribute_, background != reversed_, pc_colour);
}

void AnsiInterpreter::SetBright(bool background, bool bright) {
  const std::uint8_t bit = background ? kBackgroundBright : kForegroundBright;
  attribute_ = static_cast<std::uint8_t>(bright ? attribute_ | bit : attribute_ & ~bit);
}

void AnsiInterpreter::ApplySgr(int code) {
  if (code >= 30 && code <= 37) return SetBase(false, AnsiToPcColour(code - 30));
  if (code >= 40 && code <= 47) return SetBase(true, AnsiToPcColour(code - 40));
  if (code >= 90 && code <= 97) {
    SetBase(false, AnsiToPcColour(code - 90));
    return SetBright(false, true);
  }
  if (code >= 100 && code <= 107) {
    SetBase(true, AnsiToPcColour(code - 100));
    return SetBright(true, true);
  }
  switch (code) {
    case 0:
      attribute_ = kDefaultAttribute;
      reversed_ = false;
      break;
    case 1:
      SetBright(false, true);
      break;
    case 22:
      SetBright(false, false);
      break;
    case 5:
    case 6:
      SetBright(true, true);
      break;  // blink: the PC's bright-background bit
    case 25:
      SetBright(true, false);
      break;
    case 7:
      if (!reversed_) attribute_ = SwapBases(attribute_);
      reversed_ = true;
      break;
    case 27:
      if (reversed_) attribute_ = SwapBases(attribute_);
      reversed_ = false;
      break;
    case 39:
      SetBase(false, 7);
      break;
    case 49:
      SetBase(true, 0);
      break;
    default:
      break;
  }
}

// 38;5;N and 48;5;N with N below 16 choose one of the PC's sixteen colours; other colour forms
// are skipped. Returns how many parameters after the 38 or 48 were taken.
int AnsiInterpreter::ExtendedColour(bool background, std::size_t next) {
  const auto count = static_cast<std::size_t>(ParameterCount());
  if (next >= count) return 0;
  const int form = parameters_[next];
  if (form == 2) return static_cast<int>(std::min<std::size_t>(4, count - next));
  if (form != 5) return 1;
  if (next + 1 >= count) return 1;
  const int index = parameters_[next + 1];
  if (index < 16) {
    SetBase(background, AnsiToPcColour(index & 7));
    SetBright(background, index >= 8);
  }
  return 2;
}

int AnsiInterpreter::Column() const {
  return std::min(model_.column(), ScreenModel::kColumns);
}

void AnsiInterpreter::MoveBy(int columns, int rows) {
  model_.GotoXY(Column() + columns, model_.row() + rows);
}

// Blanks columns 1 to `last_column` of a line in the current colour.
void AnsiInterpreter::ClearLineStart(int row, int last_column) {
  model_.GotoXY(1, row);
  for (int column = 1; column <= last_column; ++column) model_.PutGlyph(' ');
}

void AnsiInterpreter::ClearWholeLine(int row) {
  model_.GotoXY(1, row);
  model_.ClearEol();
}

// ED: 0 from the cursor to the end, 1 from the start to the cursor, 2 the whole screen, which
// also homes the cursor, as BBS terminals do.
void AnsiInterpreter::EraseDisplay(int mode) {
  if (mode == 2 || mode == 3) return model_.Clear();
  if (mode != 0 && mode != 1) return;
  const int column = model_.column();
  const int row = model_.row();
  if (mode == 0) {
    model_.ClearEol();
    for (int below = row + 1; below <= ScreenModel::kRows; ++below) ClearWholeLine(below);
  } else {
    const int last_column = Column();
    for (int above = 1; above < row; ++above) ClearWholeLine(above);
    ClearLineStart(row, last_column);
  }
  model_.GotoXY(column, row);
}

// EL: 0 from the cursor to the end of the line, 1 from its start to the cursor, 2 all of it.
void AnsiInterpreter::EraseLine(int mode) {
  if (mode == 0) return model_.ClearEol();
  if (mode != 1 && mode != 2) return;
  const int column = model_.column();
  const int row = model_.row();
  if (mode == 1) {
    ClearLineStart(row, Column());
  } else {
    ClearWholeLine(row);
  }
  model_.GotoXY(column, row);
}

void AnsiInterpreter::SaveCursor() {
  saved_column_ = Column();
  saved_row_ = model_.row();
}

void AnsiInterpreter::RestoreCursor() {
  model_.GotoXY(saved_column_, saved_row_);
}

}  // namespace kestovar::board
