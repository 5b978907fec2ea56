#pragma once
// The values of an INI text parsed once, for any number of key reads.
#include <string>
#include <string_view>
#include <unordered_map>

namespace kestovar::board {

// Every key of the text with the value ReadIniValue would give it (before the cut): the first
// "key = value" line of a key wins, keys match in either case, values are in the PC character
// set (see ini_file.h).
class IniValues {
 public:
  IniValues() = default;
  explicit IniValues(std::string_view bytes);
  // The value of `key`; the empty text when no line holds it.
  std::string_view Value(std::string_view key) const;

 private:
  std::unordered_map<std::string, std::string> values_;  // key in lower case -> value
};

}  // namespace kestovar::board
