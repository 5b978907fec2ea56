#include "board/ini/ini_text.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "board/charset/cp437.h"
#include "board/charset/utf8.h"

namespace kestovar::board {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

struct KeyAndValue {
  std::string_view key;
  std::string_view value;
};

// The key and value of a "key = value" line: blanks around both dropped, and a pair of
// surrounding double quotes removed with the inside kept exactly.
std::optional<KeyAndValue> ParseLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  line = TrimBlanks(line);
  if (line.empty() || line.front() == ';') return std::nullopt;
  if (line.front() == '[' && line.back() == ']') return std::nullopt;
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  std::string_view value = TrimBlanks(line.substr(equals + 1));
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  return KeyAndValue{TrimBlanks(line.substr(0, equals)), value};
}

bool HasNonAscii(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// A UTF-8 value in the PC character set; a character without a PC form becomes '?'.
std::string ToPcCharacters(std::string_view utf8) {
  std::string pc;
  const auto code_points = DecodeUtf8(utf8);
  if (!code_points) return std::string(utf8);  // cannot happen for a value of a valid text
  pc.reserve(code_points->size());
  for (const char32_t code_point : *code_points) {
    pc.push_back(static_cast<char>(UnicodeToCp437(code_point).value_or('?')));
  }
  return pc;
}

}  // namespace

IniText::IniText(std::string_view text) {
  const bool marked = text.substr(0, kByteOrderMark.size()) == kByteOrderMark;
  if (marked) text.remove_prefix(kByteOrderMark.size());
  const bool utf8 = (marked || HasNonAscii(text)) && IsValidUtf8(text);
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (const auto line = ParseLine(text.substr(0, end))) {
      // try_emplace keeps the first line of a key; its value is converted only then.
      auto [place, added] = values_.try_emplace(AsciiLower(line->key));
      if (added) place->second = utf8 ? ToPcCharacters(line->value) : std::string(line->value);
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

std::string_view IniText::Value(std::string_view key) const {
  const auto found = values_.find(AsciiLower(key));
  return found == values_.end() ? std::string_view() : std::string_view(found->second);
}

}  // namespace kestovar::board
