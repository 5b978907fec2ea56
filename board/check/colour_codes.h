#pragma once
// The "@" codes of a colour-coded text that do not do what they look like.
#include <string>
#include <string_view>
#include <vector>

namespace kestovar::board {

struct CodeProblem {
  std::string code;    // the bytes the code consumes, the "@" included (PC character set)
  std::string effect;  // what it does instead; safe to print
};

// Walks the text as the colour printer does: "@X" and two upper-case hexadecimal digits set the
// colour, "@CLS@" clears the screen, and every other "@" sequence is consumed and dropped.
std::vector<CodeProblem> ColourCodeProblems(std::string_view text);

}  // namespace kestovar::board
