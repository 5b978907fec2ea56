#pragma once
// KESTOVAR.INI as the module reads it on this board, with the line each value comes from.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "board/check/checked_keys.h"

namespace kestovar::board {

// One "Key = Value" line.
struct IniEntry {
  std::size_t line = 0;
  std::string key;          // as written, in the PC character set
  std::string value;        // in the PC character set, before any cut
  std::u32string unmapped;  // characters of a UTF-8 value that have no PC form (read as '?')
};

// What the module gets for one of its keys.
struct KeyReading {
  CheckedKey key;
  std::optional<std::size_t> entry;  // index of the entry it comes from; none when left out
  std::string value;                 // the text that arrives, cut to the read size
};

struct IniReading {
  std::string bytes;  // the whole file
  bool utf8 = false;  // its values are converted from UTF-8 (else taken byte for byte)
  std::vector<IniEntry> entries;
  std::vector<IniEntry> other_lines;  // lines that are neither pairs nor ignored; value: the line
  std::vector<KeyReading> keys;       // the 124 keys in reading order
};

// Reads `file` (which must exist); nullopt when it cannot be read.
std::optional<IniReading> ReadIniForCheck(const std::filesystem::path& file);

// The number the module stores for a number key's text: what atoi gives, as 16 bits.
std::int16_t ModuleNumber(const std::string& text);

}  // namespace kestovar::board
