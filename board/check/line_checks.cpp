#include "board/check/line_checks.h"

#include <charconv>
#include <cstdint>
#include <string_view>

#include "board/charset/quoted.h"
#include "board/charset/utf8.h"
#include "board/check/nearest_key.h"
#include "board/check/shown_text.h"
#include "board/ini/ini_file.h"
#include "config/config_keys.h"

namespace kestovar::board {
namespace {

// The item number of a per-item key written with a number the module never reads ("MenuX_8").
std::optional<long> ItemOutsideTheMenu(std::string_view key) {
  for (const config_keys::ItemKey& entry : config_keys::kItemKeys) {
    std::string_view prefix(entry.format);
    prefix.remove_suffix(2);  // "%i"
    if (key.size() <= prefix.size() || !SameIniKey(key.substr(0, prefix.size()), prefix)) continue;
    const std::string_view digits = key.substr(prefix.size());
    long item = 0;
    const auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), item);
    if (failure != std::errc() || end != digits.data() + digits.size()) continue;
    if (item < config_keys::kFirstItem || item > config_keys::kLastItem) return item;
  }
  return std::nullopt;
}

bool IsKnown(const IniReading& reading, std::string_view key) {
  for (const KeyReading& known : reading.keys) {
    if (SameIniKey(known.key.name, key)) return true;
  }
  return false;
}

std::string UnknownKeyMessage(const IniReading& reading, std::string_view key) {
  const std::string shown = ShownPc(key);
  if (const auto item = ItemOutsideTheMenu(key)) {
    return shown + ": there is no item " + std::to_string(*item) + " (the items are " +
           std::to_string(config_keys::kFirstItem) + " to " +
           std::to_string(config_keys::kLastItem) + "); ignored";
  }
  std::vector<CheckedKey> keys;
  for (const KeyReading& known : reading.keys) keys.push_back(known.key);
  if (const auto nearest = NearestKey(key, keys)) return shown + ": did you mean " + *nearest + "?";
  return shown + ": not a key of KESTOVAR.INI; ignored";
}

void CheckKeys(const IniReading& reading, Findings& findings) {
  for (const IniEntry& entry : reading.entries) {
    if (!IsKnown(reading, entry.key)) {
      findings.push_back({entry.line, UnknownKeyMessage(reading, entry.key)});
    }
  }
  for (const KeyReading& known : reading.keys) {
    if (!known.entry) continue;
    const std::size_t first_line = reading.entries[*known.entry].line;
    for (std::size_t i = *known.entry + 1; i < reading.entries.size(); ++i) {
      if (!SameIniKey(reading.entries[i].key, known.key.name)) continue;
      findings.push_back({reading.entries[i].line, known.key.name + ": given again; line " +
                                                       std::to_string(first_line) +
                                                       " is the one read"});
    }
  }
}

void CheckOtherLines(const IniReading& reading, Findings& findings) {
  for (const IniEntry& other : reading.other_lines) {
    findings.push_back({other.line, QuotedPc(other.value) + " is not a Key = Value line; ignored"});
  }
}

// The line of the first byte that does not belong to well-formed UTF-8, and whether any
// well-formed character of more than one byte comes before or after it.
struct Utf8Survey {
  std::optional<std::size_t> first_bad_line;
  std::uint8_t first_bad_byte = 0;
  bool has_utf8_characters = false;
};

Utf8Survey SurveyUtf8(std::string_view bytes) {
  Utf8Survey survey;
  std::size_t line = 1;
  while (!bytes.empty()) {
    const auto step = DecodeUtf8Step(bytes);
    if (step.status == Utf8Step::Status::kOk) {
      if (step.length > 1) survey.has_utf8_characters = true;
      if (bytes.front() == '\n') ++line;
    } else if (!survey.first_bad_line) {
      survey.first_bad_line = line;
      survey.first_bad_byte = static_cast<std::uint8_t>(bytes.front());
    }
    bytes.remove_prefix(step.status == Utf8Step::Status::kOk ? step.length : 1);
  }
  return survey;
}

// A file in the PC character set is as good as a UTF-8 one. A file that is UTF-8 in part (a
// byte-order mark, or well-formed characters beside broken ones) was most likely meant to be
// UTF-8 throughout, and is read byte for byte instead.
void CheckCharacterSet(const IniReading& reading, Findings& findings) {
  if (reading.utf8) return;
  const bool marked = reading.bytes.starts_with("\xEF\xBB\xBF");
  const Utf8Survey survey = SurveyUtf8(reading.bytes);
  if (!survey.first_bad_line || !(marked || survey.has_utf8_characters)) return;
  const std::string byte =
      QuotedForTerminal(std::string(1, static_cast<char>(survey.first_bad_byte)));
  findings.push_back(
      {survey.first_bad_line,
       std::string(marked ? "the file is marked as UTF-8" : "the file is UTF-8 in part") +
           ", but byte " + byte +
           " here is not UTF-8: the whole file is taken byte for byte, in the PC character set"});
}

// In a UTF-8 file, a character of a value the module reads that has no PC form arrives as '?'.
void CheckUnmappedCharacters(const IniReading& reading, Findings& findings) {
  for (const IniEntry& entry : reading.entries) {
    if (!IsKnown(reading, entry.key)) continue;
    for (const char32_t code_point : entry.unmapped) {
      std::string character;
      AppendUtf8(character, code_point);
      findings.push_back({entry.line, ShownPc(entry.key) + ": \"" + QuotedForTerminal(character) +
                                          "\" has no form in the PC character set: it reads as ?"});
    }
  }
}

}  // namespace

void CheckLines(const IniReading& reading, Findings& findings) {
  CheckCharacterSet(reading, findings);
  CheckOtherLines(reading, findings);
  CheckKeys(reading, findings);
  CheckUnmappedCharacters(reading, findings);
}

}  // namespace kestovar::board
