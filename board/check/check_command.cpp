/*
 * Settles which directory to check, then writes two reports on it: the configuration's, then the
 * settings file's. Trouble with the directory goes to `errors` and ends the run before either
 * report.
 */
#include "board/check/check_command.h"

#include <filesystem>

#include "board/charset/quoted.h"
#include "board/check/config_check.h"
#include "board/check/settings_check.h"
#include "board/system/arguments.h"
#include "board/system/system_directory.h"

namespace kestovar::board {

int RunConfigCheck(const std::optional<std::string>& given, bool values, std::ostream& out,
                   std::ostream& errors) {
  const auto system_directory = NamedSystemDirectory(given);
  std::error_code failure;
  std::filesystem::path directory;
  if (system_directory) {
    directory = std::filesystem::absolute(*system_directory, failure).lexically_normal();
  } else if (const auto fallback = DefaultSystemDirectory()) {
    directory = *fallback;
  }
  // A trailing slash leaves the last part empty: "/srv/board/" becomes "/srv/board". An empty path
  // stays empty and is caught next.
  if (directory.filename().empty()) directory = directory.parent_path();
  if (directory.empty()) {
    errors << "kestovar: no system directory: set HOME or XDG_DATA_HOME, or give --sysdir DIR\n";
    return kExitError;
  }
  // With an error code passed, a failed lookup counts as no directory instead of throwing.
  if (!std::filesystem::is_directory(directory, failure)) {
    errors << "kestovar: the system directory " << QuotedForTerminal(directory.string())
           << (std::filesystem::exists(directory, failure) ? " is not a directory\n"
                                                           : " does not exist\n");
    return kExitError;
  }
  const ConfigCheck check = CheckConfiguration(directory);
  out << CheckReport(check, values);
  const Findings settings = CheckSettingsFile(directory);
  out << SettingsReport(directory, settings);
  // Any settings finding decides the exit code, even when the configuration has none.
  return settings.empty() ? CheckExitCode(check) : kExitError;
}

}  // namespace kestovar::board
