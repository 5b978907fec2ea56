#pragma once
// One thing the configuration check reports.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kestovar::board {

struct Finding {
  std::optional<std::size_t> line;  // of KESTOVAR.INI, from 1; none for the file as a whole
  std::string message;              // safe to print: every quoted text has gone through
                                    // QuotedForTerminal
};

using Findings = std::vector<Finding>;

}  // namespace kestovar::board
