#pragma once
// kestovar --check on BOARD.CFG: every bad setting line, not only the first the board stops at,
// with a likely meant name for a misspelt one.
#include <filesystem>
#include <string>

#include "board/check/finding.h"

namespace kestovar::board {

// The findings in BOARD.CFG of `system_directory`; none when the file is missing (the board
// then runs on its defaults).
Findings CheckSettingsFile(const std::filesystem::path& system_directory);

// The findings, one line each, and a summary line.
std::string SettingsReport(const std::filesystem::path& system_directory, const Findings& findings);

}  // namespace kestovar::board
