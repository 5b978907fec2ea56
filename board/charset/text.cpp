/*
 * Converts between PC bytes and UTF-8 by way of Unicode code points, and compares and trims text.
 * Folding touches A-Z alone, whatever the locale, and trimming returns views into the argument,
 * which must outlive them.
 */
#include "board/charset/text.h"

#include <algorithm>
#include <cstdint>

#include "board/charset/cp437.h"
#include "board/charset/utf8.h"

namespace kestovar::board {
namespace {

char FoldAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string Cp437ToUtf8(std::string_view pc_text) {
  std::string out;
  out.reserve(pc_text.size());
  for (const char c : pc_text) {
    const auto byte = static_cast<std::uint8_t>(c);
    // Kept away from Cp437ToUnicode, which would turn a control byte such as 0Ah into its glyph
    // and lose the line break.
    if (byte < 0x80) {
      out.push_back(c);
    } else {
      AppendUtf8(out, Cp437ToUnicode(byte));
    }
  }
  return out;
}

std::optional<std::string> Utf8ToCp437(std::string_view utf8_text, char unmapped) {
  // Decoded whole before converting, so malformed text never yields a partial result.
  const auto code_points = DecodeUtf8(utf8_text);
  if (!code_points) return std::nullopt;
  std::string out;
  out.reserve(code_points->size());
  for (const char32_t code_point : *code_points) {
    const auto byte = UnicodeToCp437(code_point);
    out.push_back(byte ? static_cast<char>(*byte) : unmapped);
  }
  return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  // With equal sizes, a matching prefix is the whole text.
  return a.size() == b.size() && StartsWithNoCase(a, b);
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  // The size test must come first: std::equal reads as many characters of `text` as the prefix
  // has.
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(),
                    [](char x, char y) { return FoldAscii(x) == FoldAscii(y); });
}

std::string_view TrimEnd(std::string_view text, std::string_view blanks) {
  const auto last = text.find_last_not_of(blanks);
  // npos means that the text is empty or blank throughout.
  return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

std::string_view Trim(std::string_view text, std::string_view blanks) {
  text = TrimEnd(text, blanks);
  const auto first = text.find_first_not_of(blanks);
  return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

}  // namespace kestovar::board
