#include "board/keyboard/key_decoder.h"

#include <algorithm>
#include <array>

#include "board/charset/cp437.h"
#include "board/charset/utf8.h"

namespace kestovar::board {
namespace {

constexpr char kEsc = '\x1b';

// The keys of a US keyboard that type characters: scan code, character, shifted character.
struct CharacterKey {
  std::uint8_t scan;
  char plain;
  char shifted;
};

constexpr CharacterKey kCharacterKeys[] = {
    {0x02, '1', '!'}, {0x03, '2', '@'},  {0x04, '3', '#'}, {0x05, '4', '$'}, {0x06, '5', '%'},
    {0x07, '6', '^'}, {0x08, '7', '&'},  {0x09, '8', '*'}, {0x0A, '9', '('}, {0x0B, '0', ')'},
    {0x0C, '-', '_'}, {0x0D, '=', '+'},  {0x10, 'q', 'Q'}, {0x11, 'w', 'W'}, {0x12, 'e', 'E'},
    {0x13, 'r', 'R'}, {0x14, 't', 'T'},  {0x15, 'y', 'Y'}, {0x16, 'u', 'U'}, {0x17, 'i', 'I'},
    {0x18, 'o', 'O'}, {0x19, 'p', 'P'},  {0x1A, '[', '{'}, {0x1B, ']', '}'}, {0x1E, 'a', 'A'},
    {0x1F, 's', 'S'}, {0x20, 'd', 'D'},  {0x21, 'f', 'F'}, {0x22, 'g', 'G'}, {0x23, 'h', 'H'},
    {0x24, 'j', 'J'}, {0x25, 'k', 'K'},  {0x26, 'l', 'L'}, {0x27, ';', ':'}, {0x28, '\'', '"'},
    {0x29, '`', '~'}, {0x2B, '\\', '|'}, {0x2C, 'z', 'Z'}, {0x2D, 'x', 'X'}, {0x2E, 'c', 'C'},
    {0x2F, 'v', 'V'}, {0x30, 'b', 'B'},  {0x31, 'n', 'N'}, {0x32, 'm', 'M'}, {0x33, ',', '<'},
    {0x34, '.', '>'}, {0x35, '/', '?'},  {0x39, ' ', ' '},
};

// Control characters whose key is not Ctrl with a letter (Ctrl-letter keeps the letter's scan).
constexpr std::pair<std::uint8_t, std::uint16_t> kControlKeys[] = {
    {0x00, 0x0300},  // Ctrl-@ (Ctrl-2)
    {0x08, 0x0E08},  // Backspace
    {0x09, 0x0F09},  // Tab
    {0x0A, 0x1C0A},  // Ctrl-Enter
    {0x0D, 0x1C0D},  // Enter
    {0x1B, 0x011B},  // Escape
    {0x1C, 0x2B1C},  // Ctrl-Backslash
    {0x1D, 0x1B1D},  // Ctrl-]
    {0x1E, 0x071E},  // Ctrl-^ (Ctrl-6)
    {0x1F, 0x0C1F},  // Ctrl-_ (Ctrl--)
    {0x7F, 0x0E08},  // the Backspace key of most terminals sends DEL
};

constexpr std::uint8_t ScanOf(char character) {
  for (const CharacterKey& key : kCharacterKeys) {
    if (key.plain == character || key.shifted == character) return key.scan;
  }
  return 0;
}

// The BIOS code of every ASCII byte typed on its own.
constexpr auto kAsciiKeys = [] {
  std::array<std::uint16_t, 128> keys{};
  for (int character = 0x20; character < 0x7F; ++character) {
    keys[static_cast<std::size_t>(character)] =
        static_cast<std::uint16_t>((ScanOf(static_cast<char>(character)) << 8) | character);
  }
  for (int letter = 1; letter <= 26; ++letter) {  // Ctrl-A .. Ctrl-Z
    keys[static_cast<std::size_t>(letter)] =
        static_cast<std::uint16_t>((ScanOf(static_cast<char>('a' + letter - 1)) << 8) | letter);
  }
  for (const auto& [character, key] : kControlKeys) keys[character] = key;
  return keys;
}();

// The escape sequences of cursor, editing, keypad and function keys, in the forms of the common
// terminals: ESC [ (normal cursor mode, VT220 editing keys, xterm and rxvt), ESC O (application
// cursor mode, VT100 keypad and PF keys) and ESC [ [ (the Linux console's F1-F5).
struct Sequence {
  std::string_view bytes;
  std::uint16_t key;
};

constexpr Sequence kSequences[] = {
    {"\x1b[A", 0x4800},
    {"\x1b[B", 0x5000},
    {"\x1b[C", 0x4D00},
    {"\x1b[D", 0x4B00},
    {"\x1bOA", 0x4800},
    {"\x1bOB", 0x5000},
    {"\x1bOC", 0x4D00},
    {"\x1bOD", 0x4B00},
    {"\x1b[H", 0x4700},
    {"\x1b[F", 0x4F00},
    {"\x1bOH", 0x4700},
    {"\x1bOF", 0x4F00},
    {"\x1b[E", 0x4C00},
    {"\x1bOE", 0x4C00},
    {"\x1b[G", 0x4C00},
    {"\x1b[Z", 0x0F00},
    {"\x1b[1~", 0x4700},
    {"\x1b[2~", 0x5200},
    {"\x1b[3~", 0x5300},
    {"\x1b[4~", 0x4F00},
    {"\x1b[5~", 0x4900},
    {"\x1b[6~", 0x5100},
    {"\x1b[7~", 0x4700},
    {"\x1b[8~", 0x4F00},
    {"\x1bOP", 0x3B00},
    {"\x1bOQ", 0x3C00},
    {"\x1bOR", 0x3D00},
    {"\x1bOS", 0x3E00},
    {"\x1b[11~", 0x3B00},
    {"\x1b[12~", 0x3C00},
    {"\x1b[13~", 0x3D00},
    {"\x1b[14~", 0x3E00},
    {"\x1b[15~", 0x3F00},
    {"\x1b[17~", 0x4000},
    {"\x1b[18~", 0x4100},
    {"\x1b[19~", 0x4200},
    {"\x1b[20~", 0x4300},
    {"\x1b[21~", 0x4400},
    {"\x1b[23~", 0x8500},
    {"\x1b[24~", 0x8600},
    {"\x1b[[A", 0x3B00},
    {"\x1b[[B", 0x3C00},
    {"\x1b[[C", 0x3D00},
    {"\x1b[[D", 0x3E00},
    {"\x1b[[E", 0x3F00},
    // The keypad in application mode.
    {"\x1bOp", 0x5230},
    {"\x1bOq", 0x4F31},
    {"\x1bOr", 0x5032},
    {"\x1bOs", 0x5133},
    {"\x1bOt", 0x4B34},
    {"\x1bOu", 0x4C35},
    {"\x1bOv", 0x4D36},
    {"\x1bOw", 0x4737},
    {"\x1bOx", 0x4838},
    {"\x1bOy", 0x4939},
    {"\x1bOn", 0x532E},
    {"\x1bOM", 0xE00D},
    {"\x1bOj", 0x372A},
    {"\x1bOk", 0x4E2B},
    {"\x1bOm", 0x4A2D},
    {"\x1bOo", 0xE02F},
};

bool IsCsiParameterOrIntermediate(char byte) {
  return byte >= 0x20 && byte <= 0x3F;
}
bool IsFinal(char byte) {
  return byte >= 0x40 && byte <= 0x7E;
}

// The length of the control sequence (ESC [ or ESC O, parameters, a final byte) at the front of
// `bytes`: 0 while it is unfinished.
std::size_t ControlSequenceLength(std::string_view bytes) {
  for (std::size_t i = 2; i < bytes.size(); ++i) {
    if (IsFinal(bytes[i])) return i + 1;
    if (!IsCsiParameterOrIntermediate(bytes[i])) return i;  // broken off: drop what came
  }
  return 0;
}

}  // namespace

std::uint16_t BiosKeyForCharacter(std::uint8_t character) {
  if (character < 0x80) return kAsciiKeys[character];
  return character;  // no key of a US keyboard types it: scan code 0
}

std::optional<std::uint16_t> BiosAltKey(std::uint8_t character) {
  if (character == 0x7F || character == 0x08) return 0x0E00;  // Alt-Backspace
  if (character == '\r') return 0x1C00;                       // Alt-Enter
  if (character >= 0x80) return std::nullopt;
  const std::uint8_t scan = ScanOf(static_cast<char>(character));
  if (scan == 0 || character == ' ') return std::nullopt;
  // The digit row (1 .. 0, -, =) has Alt codes of its own, 78h to 83h.
  if (scan >= 0x02 && scan <= 0x0D) return static_cast<std::uint16_t>((scan - 0x02 + 0x78) << 8);
  return static_cast<std::uint16_t>(scan << 8);
}

void KeyDecoder::Feed(std::string_view bytes) {
  // Bytes decoded before are let go here, once per read rather than once per key.
  buffer_.erase(0, start_);
  start_ = 0;
  buffer_.append(bytes);
}

bool KeyDecoder::PendingEscape() const {
  return ready_.empty() && !Held().empty() && Decode(false).outcome == Outcome::kWait;
}

std::optional<std::uint16_t> KeyDecoder::Next() {
  if (!ready_.empty()) {
    const std::uint16_t key = ready_.front();
    ready_.pop_front();
    return key;
  }
  return Take(false);
}

void KeyDecoder::Flush() {
  while (!Held().empty()) {
    if (const auto key = Take(true)) ready_.push_back(*key);
  }
  skipping_ = false;
}

// Decodes from the front of the buffer until a key comes out or more bytes are needed.
std::optional<std::uint16_t> KeyDecoder::Take(bool final) {
  while (!Held().empty()) {
    if (skipping_ && SkipLongSequence()) continue;
    const Step step = Decode(final);
    if (step.outcome == Outcome::kWait) return std::nullopt;
    start_ += step.length;
    if (step.outcome == Outcome::kTooLong) skipping_ = true;
    if (step.outcome == Outcome::kKey) return step.key;
  }
  return std::nullopt;
}

// The rest of a control sequence too long to hold is dropped as it comes, up to and with its
// final byte. Returns true when a byte was dropped.
bool KeyDecoder::SkipLongSequence() {
  const char byte = Held()[0];
  if (IsCsiParameterOrIntermediate(byte) || IsFinal(byte)) {
    ++start_;
    skipping_ = !IsFinal(byte);
    return true;
  }
  skipping_ = false;
  return false;
}

KeyDecoder::Step KeyDecoder::Decode(bool final) const {
  const auto first = static_cast<std::uint8_t>(Held()[0]);
  if (first == kEsc) return DecodeEscape(final);
  if (first >= 0x80) return DecodeUtf8(final);
  return {Outcome::kKey, 1, BiosKeyForCharacter(first)};
}

// ESC at the front: a known sequence, the start of one (wait), Alt with a key, an unknown
// control sequence (dropped), or Escape on its own.
KeyDecoder::Step KeyDecoder::DecodeEscape(bool final) const {
  const std::string_view held = Held();
  bool may_grow = false;
  for (const Sequence& sequence : kSequences) {
    if (held.starts_with(sequence.bytes))
      return {Outcome::kKey, sequence.bytes.size(), sequence.key};
    if (sequence.bytes.starts_with(held)) may_grow = true;
  }
  const Step escape_alone = {Outcome::kKey, 1, 0x011B};
  if (held.size() == 1) return final ? escape_alone : Step{Outcome::kWait, 0, 0};
  if (may_grow && !final) return {Outcome::kWait, 0, 0};
  const bool control_sequence = held[1] == '[' || held[1] == 'O';
  if (control_sequence && !final) {
    const std::size_t length = ControlSequenceLength(held);
    if (length != 0) return {Outcome::kDropped, length, 0};
    if (held.size() > kMaxSequence) return {Outcome::kTooLong, held.size(), 0};
    return {Outcome::kWait, 0, 0};
  }
  if (held.size() == 2 || !control_sequence) {
    if (const auto alt = BiosAltKey(static_cast<std::uint8_t>(held[1]))) {
      return {Outcome::kKey, 2, *alt};
    }
  }
  return escape_alone;  // what follows is decoded as keys of its own
}

// A byte of the upper half: a UTF-8 character, turned into CP437 with scan code 0 (and dropped
// when it has no CP437 form); a byte that cannot start UTF-8, or starts a character never
// completed, is taken as a CP437 character as it is.
KeyDecoder::Step KeyDecoder::DecodeUtf8(bool final) const {
  const Utf8Step step = DecodeUtf8Step(Held());
  switch (step.status) {
    case Utf8Step::Status::kIncomplete:
      if (!final) return {Outcome::kWait, 0, 0};
      [[fallthrough]];  // never completed: the bytes were CP437 after all
    case Utf8Step::Status::kInvalid:
      return {Outcome::kKey, 1, BiosKeyForCharacter(static_cast<std::uint8_t>(Held()[0]))};
    case Utf8Step::Status::kOk:
      break;
  }
  const auto character = UnicodeToCp437(step.code_point);
  if (!character) return {Outcome::kDropped, step.length, 0};
  return {Outcome::kKey, step.length, *character};  // a character no key types: scan code 0
}

}  // namespace kestovar::board
