#pragma once
// The names directories held when a search read them whole, kept for the searches of them that
// follow (a listing reads one directory three times in a row, and a board lists the same folders
// again and again): reading a large directory costs more than the stats of its entries. Names
// only: whatever a stat tells is asked of the file system again by each search, and the names
// are taken only while the directory's stamps are those it had when it was read.
#include <sys/stat.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace kestovar::board {

struct DirectoryNames {
  struct Name {
    std::string linux_name;
    unsigned char type = 0;  // the directory's type field (DT_DIR, DT_REG, ...)
    std::string dos_name;    // its DOS name (short_names.h)
    bool alias = false;      // the DOS name is an alias, not the name itself
  };
  std::vector<Name> names;  // every entry but "." and "..", sorted by DOS name
  // The directory as it was before it was read; its names are current while these are.
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  timespec changed{};
};

// Holds the names of the few directories searched last.
class DirectoryNamesKeeper {
 public:
  // Directories of more names are read again each time, so that memory stays small; of those
  // with more than kManyNames (whose sorting and short names cost most to make again), only the
  // last one kept is held.
  static constexpr std::size_t kMostNames = 131072;
  static constexpr std::size_t kManyNames = 16384;
  static constexpr std::size_t kMostDirectories = 4;

  // The names kept for the directory open as `fd`, whose status is `info`, when they are still
  // its names; nullptr otherwise.
  std::shared_ptr<const DirectoryNames> Current(const struct stat& info);
  // Whether the names of the directory open as `fd`, whose status is `info`, may be kept: not
  // when it changed so recently that a change made while it is read might leave its stamps as
  // they were (they move in coarse steps), nor on a file system whose stamps another machine
  // keeps (a network file system may show them late).
  static bool MayKeep(int fd, const struct stat& info);
  void Keep(std::shared_ptr<const DirectoryNames> names);

 private:
  std::vector<std::shared_ptr<const DirectoryNames>> kept_;  // the last kept at the end
};

}  // namespace kestovar::board
