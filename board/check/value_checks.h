#pragma once
// Findings about the values the module gets: flags, numbers and texts as they are read, colour
// codes, positions on the 80 x 25 screen, the background screens and the hot keys.
#include <filesystem>

#include "board/check/finding.h"
#include "board/check/ini_reading.h"

namespace kestovar::board {

void CheckValues(const IniReading& reading, const std::filesystem::path& system_directory,
                 Findings& findings);

}  // namespace kestovar::board
