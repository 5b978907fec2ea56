#pragma once
// Reading one key of an INI text, as HostIniRead does on this machine.
#include <filesystem>
#include <span>
#include <string_view>

namespace kestovar::board {

// Writes the value of `key` (matched case-insensitively, the first match winning), cut to
// destination.size() - 1 bytes, and one zero byte; bytes behind the terminator are left as they
// were. A missing file or key gives the empty text. Values of a UTF-8 file are converted to the
// PC character set; any other file is taken byte for byte.
void ReadIniValue(const std::filesystem::path& file, std::string_view key,
                  std::span<char> destination);

}  // namespace kestovar::board
