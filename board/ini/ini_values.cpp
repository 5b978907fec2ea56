/*
 * Parses an INI text into a map in one pass; later reads are plain lookups, which work because
 * storing and finding fold the key alike.
 */
#include "board/ini/ini_values.h"

#include "board/ini/ini_file.h"

namespace kestovar::board {
namespace {

std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace

IniValues::IniValues(std::string_view bytes) {
  const IniText text = ClassifyIniText(bytes);
  std::string_view rest = text.body;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const IniLine line = ParseIniLine(rest.substr(0, end));
    if (line.kind == IniLine::Kind::kPair) {
      // try_emplace keeps the first line of a key; its value is converted only then.
      auto [place, added] = values_.try_emplace(AsciiLower(line.key));
      if (added) place->second = IniValueInPcCharacters(line.value, text.utf8);
    }
    // A last line without a line feed ends here: npos + 1 would wrap to 0, remove nothing and loop
    // forever.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
}

// The view points into the map, so it must not outlive this object; an empty value looks the same
// as a missing key.
std::string_view IniValues::Value(std::string_view key) const {
  const auto found = values_.find(AsciiLower(key));
  return found == values_.end() ? std::string_view() : std::string_view(found->second);
}

}  // namespace kestovar::board
