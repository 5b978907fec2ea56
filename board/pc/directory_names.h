#pragma once
// The names a directory held when a search read it whole, kept for the searches of it that
// follow at once (a listing reads one directory three times in a row): reading a large directory
// again costs more than the stats of its entries. Names only: whatever a stat tells is asked of
// the file system again by each search.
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
  };
  std::vector<Name> names;  // every entry but "." and "..", in the directory's order
  // The directory as it was before it was read; its names are current while these are.
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  timespec changed{};
};

// Holds the names of one directory between its searches.
class DirectoryNamesKeeper {
 public:
  // Directories of more names are read again each time, so that memory stays small.
  static constexpr std::size_t kMostNames = 16384;

  // The names kept for the directory whose status is `info`, when they are still its names;
  // nullptr otherwise.
  std::shared_ptr<const DirectoryNames> Current(const struct stat& info) const;
  // Whether a directory of this status may have its names kept: not when it changed so recently
  // that a change made while it is read might leave its stamps as they were (they move in coarse
  // steps).
  static bool Settled(const struct stat& info);
  void Keep(std::shared_ptr<const DirectoryNames> names) { kept_ = std::move(names); }

 private:
  std::shared_ptr<const DirectoryNames> kept_;
};

}  // namespace kestovar::board
