/*
 * Checks names and passwords and answers with a sentence for the user, or an empty string when
 * nothing is wrong. The checks are pure functions without shared state. NewUserNameProblem does
 * not look at reserved names, so "Sysop" passes it; a registration has to ask IsReservedName as
 * well.
 */
#include "board/callers/login/account_rules.h"

#include <algorithm>
#include <cctype>

namespace kestovar::board {
namespace {

// The casts matter where char is signed: a byte such as 0xC3 would be negative there. Empty text
// passes, so the length is checked separately.
bool PrintableAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) >= ' ' && static_cast<unsigned char>(c) < 0x7F;
  });
}

}  // namespace

bool IsReservedName(std::string_view name, const std::vector<std::string>& more) {
  const auto same = [name](std::string_view reserved) {
    return name.size() == reserved.size() &&
           std::equal(name.begin(), name.end(), reserved.begin(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) ==
                    std::tolower(static_cast<unsigned char>(b));
           });
  };
  return std::any_of(std::begin(kAlwaysReservedNames), std::end(kAlwaysReservedNames), same) ||
         std::any_of(more.begin(), more.end(), same);
}

bool IsRegisterWord(std::string_view text) {
  return text.size() == kRegisterWord.size() &&
         std::equal(text.begin(), text.end(), kRegisterWord.begin(), [](char typed, char word) {
           // Only the typed side is raised to capitals, so kRegisterWord must itself stay in
           // capitals.
           return std::toupper(static_cast<unsigned char>(typed)) == word;
         });
}

std::string NewUserNameProblem(std::string_view name) {
  // Empty names leave here, which is what makes front() and back() below valid.
  if (name.empty() || name.size() > kMaxUserNameLength) {
    return "A name has 1 to " + std::to_string(kMaxUserNameLength) + " characters.";
  }
  if (!PrintableAscii(name))
    return "A name has only letters, digits, blanks and punctuation (plain ASCII).";
  if (name.front() == ' ' || name.back() == ' ')
    return "A name does not begin or end with a blank.";
  if (IsRegisterWord(name)) return std::string(kRegisterWord) + " is not a name.";
  return {};
}

std::string PasswordProblem(std::string_view password, std::size_t min_length) {
  // Keeps the range possible: a minimum of 0 becomes 1, and 200 becomes 128.
  min_length = std::clamp<std::size_t>(min_length, 1, kMaxPasswordLength);
  if (password.size() < min_length || password.size() > kMaxPasswordLength) {
    return "A password has " + std::to_string(min_length) + " to " +
           std::to_string(kMaxPasswordLength) + " characters.";
  }
  if (!PrintableAscii(password)) {
    return "A password has only printable ASCII characters (as a caller's terminal types them).";
  }
  return {};
}

}  // namespace kestovar::board
