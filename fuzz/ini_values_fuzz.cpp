// The values of an INI text parsed once, against a plain model that scans the text line by line for
// one key each time, as a key read did before the text was kept: any difference aborts.
//
// Input: byte 0 is the length of the key, which follows; the rest is the text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "board/charset/cp437.h"
#include "board/charset/utf8.h"
#include "board/ini/ini_values.h"

namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

bool SameKey(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// The value of `key` on this line, if the line is a "key = value" line for it.
std::optional<std::string_view> ValueOnLine(std::string_view line, std::string_view key) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  line = Trim(line);
  if (line.empty() || line.front() == ';' || (line.front() == '[' && line.back() == ']')) {
    return std::nullopt;
  }
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos || !SameKey(Trim(line.substr(0, equals)), key)) {
    return std::nullopt;
  }
  std::string_view value = Trim(line.substr(equals + 1));
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

std::string ModelValue(std::string_view text, std::string_view key) {
  const bool marked = text.starts_with("\xEF\xBB\xBF");
  if (marked) text.remove_prefix(3);
  bool non_ascii = false;
  for (const char c : text) non_ascii = non_ascii || static_cast<unsigned char>(c) >= 0x80;
  const bool utf8 = (marked || non_ascii) && kestovar::board::IsValidUtf8(text);
  std::string_view value;
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    if (const auto found = ValueOnLine(text.substr(start, end - start), key)) {
      value = *found;
      break;
    }
    start = end + 1;
  }
  if (!utf8) return std::string(value);
  std::string pc;
  const auto points = kestovar::board::DecodeUtf8(value);
  for (const char32_t point : *points) {
    pc += static_cast<char>(kestovar::board::UnicodeToCp437(point).value_or('?'));
  }
  return pc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size < 1u + data[0]) return 0;
  const std::string_view key(reinterpret_cast<const char*>(data + 1), data[0]);
  const std::string_view text(reinterpret_cast<const char*>(data + 1 + data[0]),
                              size - 1 - data[0]);
  const kestovar::board::IniValues parsed(text);
  if (parsed.Value(key) != ModelValue(text, key)) __builtin_trap();
  return 0;
}
