/*
 * Encodes and strictly decodes UTF-8. DecodeUtf8Step judges one character from its lead byte and
 * the range allowed for the second byte; DecodeUtf8 and IsValidUtf8 repeat it until the bytes run
 * out or a step fails. It keeps no state between calls, so a character that arrives in pieces has
 * to be offered again from its lead byte.
 */
#include "board/charset/utf8.h"

#include <cstdint>

namespace kestovar::board {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kMaxCodePoint = 0x10FFFF;

bool IsSurrogate(char32_t code_point) {
  return code_point >= 0xD800 && code_point <= 0xDFFF;
}

// The length a lead byte announces and the payload bits it carries; 0 for a byte that can never
// lead (a continuation byte, C0h, C1h, F5h-FFh).
struct Lead {
  std::size_t length;
  char32_t bits;
};

Lead LeadOf(unsigned char byte) {
  if (byte < 0x80) return {1, byte};
  if (byte >= 0xC2 && byte <= 0xDF) return {2, static_cast<char32_t>(byte & 0x1F)};
  if (byte >= 0xE0 && byte <= 0xEF) return {3, static_cast<char32_t>(byte & 0x0F)};
  if (byte >= 0xF0 && byte <= 0xF4) return {4, static_cast<char32_t>(byte & 0x07)};
  return {0, 0};
}

// The allowed range of the second byte after a lead byte; the narrow ranges rule out overlong
// forms, surrogates and code points past U+10FFFF as early as possible.
std::pair<unsigned char, unsigned char> SecondByteRange(unsigned char lead) {
  // At the edges: E0h 9Fh reaches at most U+07FF, which fits in two bytes; EDh A0h begins at
  // U+D800, the first surrogate; F0h 8Fh stays below U+10000; F4h 90h begins at U+110000.
  switch (lead) {
    case 0xE0:
      return {0xA0, 0xBF};
    case 0xED:
      return {0x80, 0x9F};
    case 0xF0:
      return {0x90, 0xBF};
    case 0xF4:
      return {0x80, 0x8F};
    default:
      return {0x80, 0xBF};
  }
}

}  // namespace

void AppendUtf8(std::string& out, char32_t code_point) {
  if (code_point > kMaxCodePoint || IsSurrogate(code_point)) code_point = kReplacement;
  const auto put = [&out](char32_t value) { out.push_back(static_cast<char>(value)); };
  if (code_point < 0x80) {
    put(code_point);
  } else if (code_point < 0x800) {
    put(0xC0 | (code_point >> 6));
    put(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    // U+20AC splits into 2h, 02h and 2Ch and goes out as E2h 82h ACh.
    put(0xE0 | (code_point >> 12));
    put(0x80 | ((code_point >> 6) & 0x3F));
    put(0x80 | (code_point & 0x3F));
  } else {
    put(0xF0 | (code_point >> 18));
    put(0x80 | ((code_point >> 12) & 0x3F));
    put(0x80 | ((code_point >> 6) & 0x3F));
    put(0x80 | (code_point & 0x3F));
  }
}

Utf8Step DecodeUtf8Step(std::string_view bytes) {
  using Status = Utf8Step::Status;
  if (bytes.empty()) return {Status::kIncomplete, 0, 0};
  const auto lead_byte = static_cast<unsigned char>(bytes[0]);
  const Lead lead = LeadOf(lead_byte);
  // Length 1 rather than 0, so that a caller skipping bad input moves forward.
  if (lead.length == 0) return {Status::kInvalid, 0, 1};
  char32_t code_point = lead.bits;
  for (std::size_t i = 1; i < lead.length; ++i) {
    // The length is the number of bytes at hand, not the number needed. For DecodeUtf8 and
    // IsValidUtf8 a text cut off here counts as malformed.
    if (i >= bytes.size()) return {Status::kIncomplete, 0, i};
    const auto byte = static_cast<unsigned char>(bytes[i]);
    const auto [low, high] =
        i == 1 ? SecondByteRange(lead_byte) : std::pair<unsigned char, unsigned char>{0x80, 0xBF};
    // The offending byte is left out of the length, as it may start a character itself: C3h 41h is
    // invalid with length 1, and 41h is decoded next.
    if (byte < low || byte > high) return {Status::kInvalid, 0, i};
    code_point = (code_point << 6) | static_cast<char32_t>(byte & 0x3F);
  }
  return {Status::kOk, code_point, lead.length};
}

std::optional<std::u32string> DecodeUtf8(std::string_view bytes) {
  std::u32string out;
  // Enough for any input, since each code point takes at least one byte.
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const Utf8Step step = DecodeUtf8Step(bytes);
    if (step.status != Utf8Step::Status::kOk) return std::nullopt;
    out.push_back(step.code_point);
    bytes.remove_prefix(step.length);
  }
  return out;
}

bool IsValidUtf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const Utf8Step step = DecodeUtf8Step(bytes);
    if (step.status != Utf8Step::Status::kOk) return false;
    bytes.remove_prefix(step.length);
  }
  return true;
}

}  // namespace kestovar::board
