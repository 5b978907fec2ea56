#pragma once
// kestovar --check [--values] [--sysdir DIR]: the configuration check from the command line.
#include <optional>
#include <ostream>
#include <string>

namespace kestovar::board {

// Checks the system directory's KESTOVAR.INI and writes the report to `out`, or a message to
// `errors` when there is no system directory to check. Makes nothing, not even the default
// system directory (`system_directory`, else the default one). With `values`, the report lists
// every key's value first. Returns the exit code: 0 clean, 1 with findings or without a directory.
int RunConfigCheck(const std::optional<std::string>& system_directory, bool values,
                   std::ostream& out, std::ostream& errors);

}  // namespace kestovar::board
