#pragma once
// kestovar-board hostkey [--sysdir DIR]: prints the fingerprint of the board's SSH host key
// (making the key first when the board has none yet), for callers to check on their first call.
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace kestovar::board {

int RunHostKeyCommand(const std::vector<std::string>& arguments, std::ostream& out,
                      std::ostream& err, const std::filesystem::path& shipped_system_directory);

}  // namespace kestovar::board
