/*
 * Converts names between UTF-8 and CP437 in two ways: SafeCp437Name always gives a result and
 * marks what it cannot show, while ExactCp437 gives up at the first character that does not map.
 * The comparison uses the exact form, because a '?' put in for a character would make different
 * names look equal.
 */
#include "board/platform/dos_name.h"

#include <cstdint>

#include "board/charset/cp437.h"
#include "board/charset/text.h"
#include "board/charset/utf8.h"

namespace kestovar::board {
namespace {

constexpr char kUnsafe = '?';

bool IsPrintableAscii(unsigned char byte) {
  return byte >= 0x20 && byte < 0x7F;
}

// A byte that the listing may show as it is: no control byte (00h-1Fh, 7Fh).
bool IsShowable(std::uint8_t byte) {
  return byte >= 0x20 && byte != 0x7F;
}

// The name's characters in the PC character set, when every one of them maps.
std::optional<std::string> ExactCp437(std::string_view linux_name) {
  std::string out;
  out.reserve(linux_name.size());
  while (!linux_name.empty()) {
    const Utf8Step step = DecodeUtf8Step(linux_name);
    if (step.status != Utf8Step::Status::kOk) return std::nullopt;
    const auto byte = UnicodeToCp437(step.code_point);
    if (!byte) return std::nullopt;
    out.push_back(static_cast<char>(*byte));
    linux_name.remove_prefix(step.length);
  }
  return out;
}

}  // namespace

std::string SafeCp437Name(std::string_view linux_name) {
  std::string out;
  out.reserve(linux_name.size());
  while (!linux_name.empty()) {
    const auto lead = static_cast<unsigned char>(linux_name.front());
    // ASCII bytes are settled here, so control bytes become '?' without going through the
    // character table.
    if (lead < 0x80) {
      out.push_back(IsPrintableAscii(lead) ? static_cast<char>(lead) : kUnsafe);
      linux_name.remove_prefix(1);
      continue;
    }
    const Utf8Step step = DecodeUtf8Step(linux_name);
    if (step.status == Utf8Step::Status::kOk) {
      const auto byte = UnicodeToCp437(step.code_point);
      // A character that maps gives one byte however long its UTF-8 form is: the two bytes of "é"
      // become 82h.
      out.push_back(byte && IsShowable(*byte) ? static_cast<char>(*byte) : kUnsafe);
      linux_name.remove_prefix(step.length);
    } else {
      // Bytes that form no character: one mark for each.
      const std::size_t length = step.status == Utf8Step::Status::kIncomplete
                                     ? linux_name.size()
                                     : (step.length == 0 ? 1 : step.length);
      out.append(length, kUnsafe);
      linux_name.remove_prefix(length);
    }
  }
  return out;
}

std::string LinuxSpelling(std::string_view cp437_name) {
  return Cp437ToUtf8(cp437_name);
}

bool SameNameIgnoringCase(std::string_view dos_name, std::string_view linux_name) {
  if (EqualsNoCase(dos_name, linux_name)) return true;
  bool plain = true;
  for (const char c : linux_name) plain = plain && static_cast<unsigned char>(c) < 0x80;
  // Only a name with bytes from 80h up can read differently as CP437, so a plain ASCII name is
  // decided by the first comparison.
  if (plain) return false;
  const auto converted = ExactCp437(linux_name);
  return converted && EqualsNoCase(dos_name, *converted);
}

}  // namespace kestovar::board
