#pragma once
// File names between the PC character set and Linux: the safe CP437 form shown to the module, the
// Linux spelling of a CP437 name, and the case-insensitive comparison used by path lookup.
#include <optional>
#include <string>
#include <string_view>

namespace kestovar::board {

// The name in the PC character set, safe to show: UTF-8 characters that map are converted; a
// character that does not map, every byte that is not part of a well-formed UTF-8 character,
// and every control byte (below 20h, and 7Fh) becomes '?'.
std::string SafeCp437Name(std::string_view linux_name);

// The Linux spelling of a name written in the PC character set: ASCII stays, each byte from 80h
// is written as the UTF-8 form of its character.
std::string LinuxSpelling(std::string_view cp437_name);

// True when a DOS name (PC character set) names `linux_name` without regard to the case of the
// letters a-z: either byte for byte, or through the name's UTF-8 characters.
bool SameNameIgnoringCase(std::string_view dos_name, std::string_view linux_name);

}  // namespace kestovar::board
