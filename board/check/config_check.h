#pragma once
// kestovar --check: KESTOVAR.INI read exactly as the module reads it, what the module gets for
// each of its keys, and where the sysop probably meant something else. Writes no file.
#include <filesystem>
#include <optional>
#include <string>

#include "board/check/finding.h"
#include "board/check/ini_reading.h"

namespace kestovar::board {

struct ConfigCheck {
  std::filesystem::path ini;          // the file read; empty when there is none
  std::optional<IniReading> reading;  // none when the file is missing or cannot be read
  Findings findings;                  // in the order of their lines, those of the whole file last
};

ConfigCheck CheckConfiguration(const std::filesystem::path& system_directory);

// The findings, one line each, and a summary; with `values`, first a table of every key and the
// value the module gets for it.
std::string CheckReport(const ConfigCheck& check, bool values);

// 0 when there is nothing to report, 1 otherwise.
int CheckExitCode(const ConfigCheck& check);

}  // namespace kestovar::board
