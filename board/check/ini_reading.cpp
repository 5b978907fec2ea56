/*
 * Reads the INI file in two ways and joins the results. ReadLines splits the classified text into
 * numbered entries, while ReadIniValue fetches the value of each known key; FirstEntryFor then
 * ties that value to its line. The entries keep the full text, so later checks can compare it with
 * what arrives after the cut.
 */
#include "board/check/ini_reading.h"

#include <cstdlib>
#include <vector>

#include "board/charset/cp437.h"
#include "board/charset/utf8.h"
#include "board/ini/ini_file.h"

namespace kestovar::board {
namespace {

// A value that does not decode as UTF-8 yields an empty list.
std::u32string UnmappedCharacters(std::string_view utf8) {
  std::u32string unmapped;
  for (const char32_t code_point : DecodeUtf8(utf8).value_or(U"")) {
    if (!UnicodeToCp437(code_point)) unmapped.push_back(code_point);
  }
  return unmapped;
}

// Every line of the text that the reader does not ignore, numbered from 1.
void ReadLines(IniReading& reading, std::string_view body) {
  std::size_t number = 0;
  while (!body.empty()) {
    ++number;
    const std::size_t end = body.find('\n');
    const std::string_view text = body.substr(0, end);
    const IniLine line = ParseIniLine(text);
    if (line.kind == IniLine::Kind::kPair) {
      reading.entries.push_back({number, IniValueInPcCharacters(line.key, reading.utf8),
                                 IniValueInPcCharacters(line.value, reading.utf8),
                                 reading.utf8 ? UnmappedCharacters(line.value) : U""});
    } else if (line.kind == IniLine::Kind::kNotAPair) {
      std::string_view shown = text;
      // Lines are split at the newline alone, so a CRLF file leaves a carriage return here, which
      // would otherwise show up in the quoted line.
      if (!shown.empty() && shown.back() == '\r') shown.remove_suffix(1);
      reading.other_lines.push_back({number, {}, IniValueInPcCharacters(shown, reading.utf8), {}});
    }
    // The last line may lack a newline. If it has one, the body is then empty and the loop ends
    // without counting a further line.
    if (end == std::string_view::npos) break;
    body.remove_prefix(end + 1);
  }
}

// The first entry the reader takes for `name`.
std::optional<std::size_t> FirstEntryFor(const IniReading& reading, const std::string& name) {
  for (std::size_t i = 0; i < reading.entries.size(); ++i) {
    if (SameIniKey(reading.entries[i].key, name)) return i;
  }
  return std::nullopt;
}

}  // namespace

std::optional<IniReading> ReadIniForCheck(const std::filesystem::path& file) {
  auto bytes = ReadIniBytes(file);
  if (!bytes) return std::nullopt;
  IniReading reading;
  reading.bytes = std::move(*bytes);
  const IniText text = ClassifyIniText(reading.bytes);
  reading.utf8 = text.utf8;
  ReadLines(reading, text.body);
  for (CheckedKey& key : CheckedKeys()) {
    // The value itself comes from the very reader HostIniRead uses, with the module's size.
    std::vector<char> buffer(key.read_size, '\0');
    ReadIniValue(file, key.name, buffer);
    // `key` is moved from here, so the lookup below must use result.key.name. The text ends at the
    // buffer's first zero byte.
    KeyReading result{std::move(key), std::nullopt, std::string(buffer.data())};
    result.entry = FirstEntryFor(reading, result.key.name);
    reading.keys.push_back(std::move(result));
  }
  return reading;
}

// The cast keeps the low 16 bits, so 40000 becomes -25536; a text that does not start with a
// number gives 0.
std::int16_t ModuleNumber(const std::string& text) {
  return static_cast<std::int16_t>(std::atoi(text.c_str()));
}

}  // namespace kestovar::board
