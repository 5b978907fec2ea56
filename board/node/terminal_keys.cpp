#include "board/node/terminal_keys.h"

#include <array>
#include <string>
#include <string_view>

namespace kestovar::board {
namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::size_t kLongestSequence = 32;

// The final bytes of ESC [ and ESC O keys and the module's form of each.
struct KeyForm {
  char final;
  std::string_view form;
};

constexpr std::array<KeyForm, 6> kCursorForms{{
    {'A', "\x1b[A"},
    {'B', "\x1b[B"},
    {'C', "\x1b[C"},
    {'D', "\x1b[D"},
    {'H', "\x1b[H"},
    {'F', "\x1b[K"},  // End
}};

// ESC [ N ~: the editing keys by N.
// PgUp (5) and PgDn (6) have no form: the PC's ANSI terminals sent none, and the viewers page
// with the cursor keys alone.
constexpr std::array<KeyForm, 6> kTildeForms{{
    {'1', "\x1b[H"},
    {'7', "\x1b[H"},
    {'4', "\x1b[K"},
    {'8', "\x1b[K"},
    {'2', "\x1b[R"},  // Ins
    {'3', "\x1b[S"},  // Del
}};

// ESC O and a keypad key in application mode: what the key types.
constexpr std::array<KeyForm, 16> kKeypadForms{{
    {'p', "0"},
    {'q', "1"},
    {'r', "2"},
    {'s', "3"},
    {'t', "4"},
    {'u', "5"},
    {'v', "6"},
    {'w', "7"},
    {'x', "8"},
    {'y', "9"},
    {'n', "."},
    {'M', "\r"},
    {'j', "*"},
    {'k', "+"},
    {'m', "-"},
    {'o', "/"},
}};

template <std::size_t N>
std::string FormIn(const std::array<KeyForm, N>& forms, char final) {
  for (const KeyForm& entry : forms) {
    if (entry.final == final) return std::string(entry.form);
  }
  return {};
}

// A modifier alone (ESC [ 1 ; 5 A, Ctrl with Up) leaves the key as it is.
bool NoParameterButModifiers(std::string_view parameters) {
  return parameters.empty() || parameters.rfind("1;", 0) == 0;
}

std::string ModuleFormOf(std::uint8_t introducer, std::string_view parameters, char final) {
  if (introducer == 'O') {
    const std::string cursor = FormIn(kCursorForms, final);
    return cursor.empty() ? FormIn(kKeypadForms, final) : cursor;
  }
  if (final == '~') {
    const auto semicolon = parameters.find(';');
    const auto number = parameters.substr(0, semicolon);
    return number.size() == 1 ? FormIn(kTildeForms, number[0]) : std::string();
  }
  if (!NoParameterButModifiers(parameters)) return {};  // a report, or a key of no form
  if (parameters.empty() && (final == 'K' || final == 'R' || final == 'S'))
    return std::string("\x1b[") + final;  // the ANSI terminals' own End, Ins and Del
  return FormIn(kCursorForms, final);
}

bool IsFinal(std::uint8_t byte) {
  return byte >= 0x40 && byte <= 0x7E;
}

TerminalKey KeyOf(std::uint8_t introducer, const std::string& parameters, std::uint8_t final) {
  if (final == '~') {
    if (parameters == "1" || parameters == "7") return TerminalKey::kHome;
    if (parameters == "4" || parameters == "8") return TerminalKey::kEnd;
    if (parameters == "3") return TerminalKey::kDelete;
    return TerminalKey::kOther;
  }
  if (!parameters.empty() && introducer == 'O') return TerminalKey::kOther;
  switch (final) {
    case 'D':
      return TerminalKey::kLeft;
    case 'C':
      return TerminalKey::kRight;
    case 'H':
      return TerminalKey::kHome;
    case 'F':
      return TerminalKey::kEnd;
    default:
      return TerminalKey::kOther;
  }
}

}  // namespace

TerminalKey ReadSequenceTail(std::uint8_t first, const NextByteWithin& next) {
  std::string parameters;
  // A sequence is short; one that runs on is no key and ends here.
  for (int taken = 0; taken < 32; ++taken) {
    const auto byte = next(kEscapeWait);
    if (!byte) return TerminalKey::kOther;
    if (first == 'O' || IsFinal(*byte)) return KeyOf(first, parameters, *byte);
    parameters.push_back(static_cast<char>(*byte));
  }
  return TerminalKey::kOther;
}

TerminalKey ReadEscapeSequence(const NextByteWithin& next) {
  const auto byte = next(kEscapeWait);
  if (!byte) return TerminalKey::kEscape;
  if (*byte == '[' || *byte == 'O') return ReadSequenceTail(*byte, next);
  return TerminalKey::kOther;  // Alt with a key
}

ModuleKeystroke KeystrokeForModule(const std::deque<std::uint8_t>& bytes) {
  if (bytes.size() < 2) return {};
  const std::uint8_t introducer = bytes[1];
  if (introducer != '[' && introducer != 'O') {
    return {2, std::string{static_cast<char>(kEsc), static_cast<char>(introducer)}};
  }
  std::size_t at = 2;
  if (introducer == '[' && bytes.size() > 2 && bytes[2] == '[') {
    // The Linux console's F1 to F5: ESC [ [ and a letter.
    return bytes.size() > 3 ? ModuleKeystroke{4, {}} : ModuleKeystroke{};
  }
  std::string parameters;
  for (; at < bytes.size() && at < kLongestSequence; ++at) {
    const std::uint8_t byte = bytes[at];
    if (introducer == 'O' || IsFinal(byte)) {
      return {at + 1, ModuleFormOf(introducer, parameters, static_cast<char>(byte))};
    }
    if (byte < 0x20 || byte > 0x3F) return {at, {}};  // broken off: what came is no key
    parameters.push_back(static_cast<char>(byte));
  }
  return at >= kLongestSequence ? ModuleKeystroke{at, {}} : ModuleKeystroke{};
}

}  // namespace kestovar::board
