#pragma once
// kestovar-board spy N [--sysdir DIR]: this terminal at caller's node N, as the sysop at its
// keyboard: the node's screen here, the keys typed here to the node (Alt-X opens the sysop
// screen over the caller's), until Ctrl-] alone detaches or the call ends.
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace kestovar::board {

// The key that detaches the spy, sent alone: Ctrl-].
inline constexpr char kSpyDetachKey = '\x1d';

int RunSpyCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                  const std::filesystem::path& shipped_system_directory);

}  // namespace kestovar::board
