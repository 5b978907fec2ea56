/*
 * Turns the problems CheckBoardSettings finds in the settings file into findings, and the findings
 * into a printable report. CheckSettingsFile gives an empty list for a missing file as well as for
 * one without problems, so SettingsReport looks for the file again to tell the two apart.
 */
#include "board/check/settings_check.h"

#include <fstream>
#include <sstream>

#include "board/charset/quoted.h"
#include "board/check/nearest_key.h"
#include "board/system/board_settings.h"

namespace kestovar::board {

Findings CheckSettingsFile(const std::filesystem::path& system_directory) {
  const auto path = system_directory / kBoardSettingsFile;
  std::error_code failure;
  if (!std::filesystem::exists(path, failure)) return {};
  std::ifstream file(path, std::ios::binary);
  if (!file) return {{std::nullopt, "cannot be read"}};
  std::ostringstream text;
  text << file.rdbuf();
  std::vector<CheckedKey> names;
  // Wraps each setting name in the record type NearestKey takes.
  for (auto& name : BoardSettingNames()) names.push_back({std::move(name)});
  Findings findings;
  for (const SettingProblem& problem : CheckBoardSettings(text.str(), system_directory)) {
    std::string message = problem.key.empty() ? "" : QuotedForTerminal(problem.key) + ": ";
    message += problem.problem;
    // Only an unknown key gets a suggestion; a known key with a bad value is reported as it is.
    if (problem.unknown_key) {
      if (const auto nearest = NearestKey(problem.key, names)) {
        message += "; did you mean " + *nearest + "?";
      }
    }
    findings.push_back({static_cast<std::size_t>(problem.line), std::move(message)});
  }
  return findings;
}

std::string SettingsReport(const std::filesystem::path& system_directory,
                           const Findings& findings) {
  std::string report;
  for (const Finding& finding : findings) {
    report += kBoardSettingsFile;
    if (finding.line) report += " line " + std::to_string(*finding.line);
    report += ": " + finding.message + '\n';
  }
  const auto path = system_directory / kBoardSettingsFile;
  std::error_code failure;
  report += QuotedForTerminal(path.string()) + ": ";
  // Tested before the count, because an empty list would otherwise print as no findings for a file
  // that is absent.
  if (!std::filesystem::exists(path, failure)) return report + "missing; the defaults hold\n";
  if (findings.empty()) return report + "no findings\n";
  return report + std::to_string(findings.size()) +
         (findings.size() == 1 ? " finding" : " findings") + "; the board refuses to start\n";
}

}  // namespace kestovar::board
