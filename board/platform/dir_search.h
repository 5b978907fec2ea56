#pragma once
// DOS find-first / find-next over a Linux directory.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "board/platform/directory_names.h"
#include "board/platform/parallel_stat.h"
#include "pc/platform.h"

namespace kestovar::board {

// Streams the entries of `directory` whose names match the DOS `pattern`, as DOS admits them
// under the attribute mask: ordinary files always; hidden entries (names starting with ".") and
// directories only when their bit is in the mask. Entries that are neither regular files nor
// directories after following symbolic links (sockets, devices, pipes, broken links) are system
// entries and are never given. With `with_dots`, "." and ".." come first, as directories; the
// rest come in the order of their DOS names (short_names.h), which the names are given as and
// which a pattern matches (an alias's long name matches too). Reads the directory's names whole
// at the start, with at most one stat per entry, and none for an entry whose
// type the directory tells when `fields` asks nothing of it that only a stat gives. nullptr when
// nothing matches (`first` then is unspecified). With a `keeper`, the names it holds are taken
// instead of reading the directory when they are still the directory's, and a directory read to
// its end leaves its names there (see directory_names.h). `stats`, when given, does the stats
// (its threads serve search after search); else the search has its own.
std::unique_ptr<pc::DirSearch> StartDirSearch(
    const std::filesystem::path& directory, std::string pattern, std::uint8_t attributes,
    pc::EntryFields fields, bool with_dots, pc::DirEntry& first,
    const std::shared_ptr<DirectoryNamesKeeper>& keeper = nullptr,
    const std::shared_ptr<ParallelStat>& stats = nullptr);

// The search for one named entry (a pattern without wildcards): at most that entry, under the
// same rules, with its DOS name.
std::unique_ptr<pc::DirSearch> StartSingleSearch(const std::filesystem::path& path,
                                                 std::uint8_t attributes, pc::DirEntry& first);

// True when `directory` is the same directory as `root` (both followed through links).
bool IsSameDirectory(const std::filesystem::path& directory, const std::filesystem::path& root);

}  // namespace kestovar::board
