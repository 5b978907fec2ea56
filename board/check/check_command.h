#pragma once
// kestovar --check [--values] [--sysdir DIR]: the configuration check from the command line.
#include <ostream>

#include "board/node/command_line.h"

namespace kestovar::board {

// Checks the system directory's KESTOVAR.INI and writes the report to `out`, or a message to
// `errors` when there is no system directory to check. Makes nothing, not even the default
// system directory. Returns the exit code: 0 clean, 1 with findings or without a directory.
int RunConfigCheck(const CommandLine& line, std::ostream& out, std::ostream& errors);

}  // namespace kestovar::board
