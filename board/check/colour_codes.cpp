#include "board/check/colour_codes.h"

#include <algorithm>
#include <optional>

#include "board/check/shown_text.h"

namespace kestovar::board {
namespace {

bool IsCodeDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

bool IsLowerHexLetter(char c) {
  return c >= 'a' && c <= 'f';
}

// "@X" and what follows; always four bytes, fewer at the end of the text. A byte that is not a
// digit is consumed all the same and leaves its half of the colour as it was.
std::optional<CodeProblem> ColourCode(std::string_view code) {
  const std::string_view digits = code.substr(2);
  const auto wrong = std::find_if_not(digits.begin(), digits.end(), IsCodeDigit);
  if (wrong != digits.end()) {
    const std::string shown = QuotedPc(std::string(1, *wrong));
    return CodeProblem{std::string(code),
                       shown + (IsLowerHexLetter(*wrong) ? " is lower case" : " is not a digit") +
                           ": colour digits are 0-9 and A-F, so that half of the colour stays "
                           "as it was"};
  }
  if (digits.size() < 2) {
    return CodeProblem{std::string(code), "the text ends before the code's two digits"};
  }
  return std::nullopt;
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
