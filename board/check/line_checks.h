#pragma once
// Findings about the lines of KESTOVAR.INI: keys the module never reads, keys given twice,
// lines it ignores, and a character set it may not take as meant.
#include "board/check/finding.h"
#include "board/check/ini_reading.h"

namespace kestovar::board {

void CheckLines(const IniReading& reading, Findings& findings);

}  // namespace kestovar::board
