#pragma once
// DOS names for Linux names, as a long-name file system gives them to a program that knows only
// 8.3 names: a name that is a DOS name as it stands keeps it; every other one (too long, more
// than one dot, blanks, characters DOS refuses) gets a short alias such as ALONGF~1.TEX, unique
// in its directory. The aliases depend only on the names the directory holds, so they stay the
// same while the directory is unchanged.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestovar::board {

// True when a name in the PC character set is a DOS name as it is: a base of 1 to 8 and an
// extension of at most 3 characters that DOS takes, with at most one dot between them.
bool FitsDosName(std::string_view pc_name);

// The DOS name of each of a directory's entries (Linux names, "." and ".." left out), in the
// order given: the safe PC form of a name that fits (dos_name.h), else its alias; `aliased`, when
// given, tells which are aliases.
std::vector<std::string> DosNamesOf(const std::vector<std::string_view>& linux_names,
                                    std::vector<bool>* aliased = nullptr);

// The DOS name of the entry `linux_name` of `directory`: its own when it fits, else its alias
// (the directory is read for it).
std::string DosNameIn(const std::filesystem::path& directory, std::string_view linux_name);

// The Linux name of the entry of `directory` whose alias is `alias` (any case), if there is one.
std::optional<std::string> FindAlias(const std::filesystem::path& directory,
                                     std::string_view alias);

}  // namespace kestovar::board
