/*
 * Translates file names between UTF-8 and code page 437 and compares names across the two. The
 * translation for showing puts a question mark for whatever it cannot show, while the one for
 * comparing gives up on the whole name, so that a replacement mark never makes two names equal.
 * Case is folded for a-z only; accented letters must agree exactly.
 */
#include "board/pc/dos_name.h"

#include <cstdint>

#include "board/charset/cp437.h"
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

char FoldAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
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
    if (lead < 0x80) {
      out.push_back(IsPrintableAscii(lead) ? static_cast<char>(lead) : kUnsafe);
      linux_name.remove_prefix(1);
      continue;
    }
    const Utf8Step step = DecodeUtf8Step(linux_name);
    if (step.status == Utf8Step::Status::kOk) {
      const auto byte = UnicodeToCp437(step.code_point);
      // A character outside the set and one whose byte is a control code both become a single
      // mark, however many UTF-8 bytes they took.
      out.push_back(byte && IsShowable(*byte) ? static_cast<char>(*byte) : kUnsafe);
      linux_name.remove_prefix(step.length);
    } else {
      // Bytes that form no character: one mark for each.
      const std::size_t length = step.status == Utf8Step::Status::kIncomplete
                                     ? linux_name.size()
                                     : (step.length == 0 ? 1 : step.length);
      // The length is at least 1, so the loop moves on: a step of length 0 counts as one byte, and
      // an incomplete character takes the whole remainder, two leftover bytes giving two marks.
      out.append(length, kUnsafe);
      linux_name.remove_prefix(length);
    }
  }
  return out;
}

std::string LinuxSpelling(std::string_view cp437_name) {
  std::string out;
  out.reserve(cp437_name.size());
  for (const char c : cp437_name) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x80) {
      out.push_back(c);
    } else {
      // One byte can become several, so the result may outgrow the reserve: 82h is e with an acute
      // accent, C3h A9h in UTF-8.
      AppendUtf8(out, Cp437ToUnicode(byte));
    }
  }
  return out;
}

bool SameNameIgnoringCase(std::string_view dos_name, std::string_view linux_name) {
  if (EqualIgnoringAsciiCase(dos_name, linux_name)) return true;
  bool plain = true;
  for (const char c : linux_name) plain = plain && static_cast<unsigned char>(c) < 0x80;
  // A name of ASCII bytes alone reads the same in both sets, so the comparison above has already
  // settled it and no conversion is needed.
  if (plain) return false;
  const auto converted = ExactCp437(linux_name);
  return converted && EqualIgnoringAsciiCase(dos_name, *converted);
}

}  // namespace kestovar::board
