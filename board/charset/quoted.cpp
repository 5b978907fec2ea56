/*
 * Escapes text in a single pass, one decoding step at a time. Doubling the backslash keeps a
 * literal \x41 in the text distinct from an escaped byte.
 */
#include "board/charset/quoted.h"

#include <cstdint>

#include "board/charset/utf8.h"

namespace kestovar::board {
namespace {

void AppendHex(std::string& out, std::uint8_t byte) {
  constexpr char kDigits[] = "0123456789abcdef";
  out += "\\x";
  out.push_back(kDigits[byte >> 4]);
  out.push_back(kDigits[byte & 0x0F]);
}

bool IsControl(char32_t code_point) {
  // C0, DEL and C1: a C1 character (U+0080-U+009F) in UTF-8 is a control to many terminals too.
  return code_point < 0x20 || (code_point >= 0x7F && code_point < 0xA0);
}

}  // namespace

std::string QuotedForTerminal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto step = DecodeUtf8Step(text);
    if (step.status != Utf8Step::Status::kOk) {
      // Drops one byte whatever length the step reports, so decoding resumes at the very next one:
      // E2h 82h 41h gives \xe2, \x82 and a plain A.
      AppendHex(out, static_cast<std::uint8_t>(text.front()));
      text.remove_prefix(1);
      continue;
    }
    if (step.code_point == U'\\') {
      out += "\\\\";
    } else if (IsControl(step.code_point)) {
      // Escapes the bytes, not the code point: U+009B comes out as \xc2\x9b.
      for (std::size_t i = 0; i < step.length; ++i)
        AppendHex(out, static_cast<std::uint8_t>(text[i]));
    } else {
      out.append(text.substr(0, step.length));
    }
    text.remove_prefix(step.length);
  }
  return out;
}

}  // namespace kestovar::board
