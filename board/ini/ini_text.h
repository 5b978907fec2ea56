#pragma once
// The keys and values of an INI text, as HostIniRead reads them on this machine.
#include <string>
#include <string_view>
#include <unordered_map>

namespace kestovar::board {

// Lines of "Key = Value" (blanks around both dropped, one pair of surrounding double quotes
// removed), ";" comments and "[...]" lines ignored, keys matched case-insensitively, the first
// line of a key winning. Values of a UTF-8 text are kept in the PC character set; any other
// text is taken byte for byte.
class IniText {
 public:
  IniText() = default;
  explicit IniText(std::string_view bytes);
  // The value of `key`; the empty text when no line holds it.
  std::string_view Value(std::string_view key) const;

 private:
  std::unordered_map<std::string, std::string> values_;  // key in lower case -> value
};

}  // namespace kestovar::board
