// Reading one key of an INI text, as HostIniRead does on this machine: lines of "Key = Value",
// ";" comments, "[...]" lines ignored, keys matched case-insensitively, the first match winning.
#include "board/ini/ini_file.h"

#include <algorithm>
#include <optional>
#include <string>

#include "board/charset/text.h"
#include "board/charset/utf8.h"
#include "board/ini/ini_cache.h"

namespace kestovar::board {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool HasNonAscii(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

}  // namespace

std::optional<std::string> ReadIniBytes(const std::filesystem::path& file) {
  try {
    return ReadWholeIniFile(file);
  } catch (const IniFileUnreadable&) {
    return std::nullopt;
  }
}

IniLine ParseIniLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  line = Trim(line);
  if (line.empty() || line.front() == ';') return {};
  if (line.front() == '[' && line.back() == ']') return {};
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return {IniLine::Kind::kNotAPair, {}, {}};
  std::string_view value = Trim(line.substr(equals + 1));
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  return {IniLine::Kind::kPair, Trim(line.substr(0, equals)), value};
}

bool SameIniKey(std::string_view a, std::string_view b) {
  return EqualsNoCase(a, b);
}

IniText ClassifyIniText(std::string_view bytes) {
  const bool marked = bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark;
  if (marked) bytes.remove_prefix(kByteOrderMark.size());
  return {bytes, (marked || HasNonAscii(bytes)) && IsValidUtf8(bytes)};
}

std::string IniValueInPcCharacters(std::string_view value, bool utf8) {
  if (!utf8) return std::string(value);
  // Not UTF-8 cannot happen for a value of a valid file.
  return Utf8ToCp437(value).value_or(std::string(value));
}

void ReadIniValue(const std::filesystem::path& file, std::string_view key,
                  std::span<char> destination) {
  IniFileCache cache;
  cache.Read(file, key, destination);
}

}  // namespace kestovar::board
