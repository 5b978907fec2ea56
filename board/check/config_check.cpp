/*
 * Checks KESTOVAR.INI and turns the outcome into text and an exit code. CheckConfiguration locates
 * and reads the file, lets CheckLines and CheckValues append to one shared list of findings, and
 * sorts that list by line. CheckReport and CheckExitCode work only from the ConfigCheck it
 * returns. A missing or unreadable file is itself a finding, and the result then has no reading,
 * which the table and the summary both need.
 */
#include "board/check/config_check.h"

#include <algorithm>
#include <cstdio>

#include "board/charset/quoted.h"
#include "board/check/line_checks.h"
#include "board/check/shown_text.h"
#include "board/check/value_checks.h"
#include "board/platform/linux_file_system.h"

namespace kestovar::board {
namespace {

constexpr std::string_view kIniName = "KESTOVAR.INI";

// The INI file as the node finds it: the system directory's KESTOVAR.INI in any case.
std::filesystem::path IniFile(const std::filesystem::path& system_directory) {
  const LinuxFileSystem files;
  const std::string path = system_directory.string() + "/" + std::string(kIniName);
  return files.Resolve(path).value_or(path);
}

std::string ValueShown(const KeyReading& key) {
  switch (key.key.kind) {
    case config_keys::Kind::kNumber:
      return std::to_string(ModuleNumber(key.value));
    case config_keys::Kind::kFlag:
      // The comparison is exact, so yes or YES shows as No.
      return key.value == "Yes" ? "Yes" : "No";
    case config_keys::Kind::kText:
      break;
  }
  return QuotedPc(key.value);
}

std::string ValuesTable(const IniReading& reading) {
  std::string table;
  for (const KeyReading& key : reading.keys) {
    const std::string where = key.entry ? "line " + std::to_string(reading.entries[*key.entry].line)
                                        : std::string("left out");
    char row[64];
    // The name and the place go through the fixed buffer, padded to 21 and 9 characters; the value
    // is appended outside it, so its length has no limit here.
    std::snprintf(row, sizeof row, "%-21s %-9s ", key.key.name.c_str(), where.c_str());
    table += row + ValueShown(key) + '\n';
  }
  return table + '\n';
}

std::string Plural(std::size_t count, std::string_view one, std::string_view more) {
  return std::to_string(count) + ' ' + std::string(count == 1 ? one : more);
}

// Needs check.reading to be set; CheckReport tests it before the call.
std::string Summary(const ConfigCheck& check) {
  const IniReading& reading = *check.reading;
  const auto left_out = static_cast<std::size_t>(std::count_if(
      reading.keys.begin(), reading.keys.end(), [](const KeyReading& key) { return !key.entry; }));
  std::string summary = QuotedForTerminal(check.ini.string()) + ": ";
  summary +=
      check.findings.empty() ? "no findings" : Plural(check.findings.size(), "finding", "findings");
  summary += left_out == 0
                 ? "; all " + std::to_string(reading.keys.size()) + " keys given"
                 : "; " + Plural(left_out, "key", "keys") + " of " +
                       std::to_string(reading.keys.size()) + " left out (read as empty, 0 or No)";
  // The cast matters where char is signed: a byte such as 0xE9 would be negative there and pass
  // for ASCII.
  const bool ascii = std::none_of(reading.bytes.begin(), reading.bytes.end(),
                                  [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  summary += reading.utf8 ? "; UTF-8" : ascii ? "; ASCII" : "; PC character set";
  return summary + '\n';
}

}  // namespace

ConfigCheck CheckConfiguration(const std::filesystem::path& system_directory) {
  ConfigCheck check;
  const std::filesystem::path ini = IniFile(system_directory);
  std::error_code error;
  // With the error code passed in, a failed lookup does not throw: it gives false and is reported
  // as not found.
  if (!std::filesystem::is_regular_file(ini, error)) {
    check.findings.push_back({std::nullopt, "not found in " +
                                                QuotedForTerminal(system_directory.string()) +
                                                ": the module reports it and ends its run"});
    return check;
  }
  // Set only once the file is found, since CheckReport takes an empty path as the sign to print
  // the bare name.
  check.ini = ini;
  check.reading = ReadIniForCheck(ini);
  if (!check.reading) {
    check.findings.push_back({std::nullopt, "cannot be read"});
    return check;
  }
  CheckLines(*check.reading, check.findings);
  CheckValues(*check.reading, system_directory, check.findings);
  // By line; the findings about the whole file last.
  std::stable_sort(check.findings.begin(), check.findings.end(),
                   [](const Finding& a, const Finding& b) {
                     return a.line.value_or(SIZE_MAX) < b.line.value_or(SIZE_MAX);
                   });
  return check;
}

std::string CheckReport(const ConfigCheck& check, bool values) {
  std::string report;
  if (values && check.reading) report += ValuesTable(*check.reading);
  const std::string name =
      check.ini.empty() ? std::string(kIniName) : QuotedForTerminal(check.ini.filename().string());
  for (const Finding& finding : check.findings) {
    report += name;
    if (finding.line) report += " line " + std::to_string(*finding.line);
    report += ": " + finding.message + '\n';
  }
  if (check.reading) report += Summary(check);
  return report;
}

int CheckExitCode(const ConfigCheck& check) {
  return check.findings.empty() ? 0 : 1;
}

}  // namespace kestovar::board
