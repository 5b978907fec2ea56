#include "board/check/colour_codes.h"

#include <algorithm>
#include <optional>

namespace kestovar::board {
namespace {

bool IsCodeDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

bool IsLowerHexLetter(char c) {
  return c >= 'a' && c <= 'f';
}

// "@X" and what follows; always four bytes, fewer at the end of the text.
std::optional<CodeProblem> ColourCode(std::string_view code) {
  const std::string_view digits = code.substr(2);
  if (digits.size() == 2 && std::all_of(digits.begin(), digits.end(), IsCodeDigit)) {
    return std::nullopt;
  }
  const bool lower_case = digits.size() == 2 &&
                          std::all_of(digits.begin(), digits.end(),
                                      [](char c) { return IsCodeDigit(c) || IsLowerHexLetter(c); });
  if (lower_case) {
    return CodeProblem{std::string(code),
                       "colour digits are upper case (0-9, A-F); a lower-case one is ignored"};
  }
  return CodeProblem{std::string(code),
                     "not a colour code: @X takes two digits 0-9 or A-F; the four bytes are "
                     "dropped"};
}

// How many bytes of "CLS" the text at `rest` matches.
std::size_t ClearCodeMatch(std::string_view rest) {
  constexpr std::string_view kClear = "CLS";
  std::size_t matched = 0;
  while (matched < kClear.size() && matched < rest.size() && rest[matched] == kClear[matched]) {
    ++matched;
  }
  return matched;
}

}  // namespace

std::vector<CodeProblem> ColourCodeProblems(std::string_view text) {
  std::vector<CodeProblem> problems;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '@') {
      ++i;
      continue;
    }
    const std::string_view rest = text.substr(i + 1);
    if (!rest.empty() && rest.front() == 'X') {
      if (auto problem = ColourCode(text.substr(i, 4))) problems.push_back(std::move(*problem));
      i += 4;
    } else if (!rest.empty() && rest.front() == 'C') {
      // The bytes that match, and the one after them: the closing "@" or the first that does not.
      const std::size_t matched = ClearCodeMatch(rest);
      if (text.substr(i, matched + 2) != "@CLS@") {
        problems.push_back(
            {std::string(text.substr(i, matched + 2)), "not the clear-screen code @CLS@; dropped"});
      }
      i += matched + 2;
    } else if (!rest.empty() && rest.front() == 'x') {
      problems.push_back({std::string(text.substr(i, 4)),
                          "the X of a colour code is upper case; the @ and the x are dropped and "
                          "the rest is shown"});
      i += 2;
    } else {
      problems.push_back({std::string(text.substr(i, 2)),
                          "an @ always starts a code, so it is dropped with the byte after it"});
      i += 2;
    }
  }
  return problems;
}

}  // namespace kestovar::board
