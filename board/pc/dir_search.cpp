#include "board/pc/dir_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <string_view>
#include <vector>

#include "board/pc/dos_name.h"
#include "board/pc/dos_stamp.h"
#include "board/pc/dos_wildcard.h"
#include "board/pc/parallel_stat.h"

namespace kestovar::board {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

bool IsDotEntry(std::string_view name) {
  return name == "." || name == "..";
}

bool IsHiddenName(std::string_view name) {
  return !name.empty() && name.front() == '.' && !IsDotEntry(name);
}

// DOS admits an entry when each of its hidden, system and directory bits is in the mask.
bool Admitted(std::uint8_t attribute, std::uint8_t mask) {
  constexpr std::uint8_t kSpecial = pc::kAttrHidden | pc::kAttrSystem | pc::kAttrDirectory;
  return (attribute & kSpecial & ~mask) == 0;
}

// Fills `entry` from the entry's status (links followed); false for a system entry or one the
// mask does not admit. The name is set by the caller.
bool FillEntry(const struct stat& info, bool hidden, std::uint8_t mask, pc::DirEntry& entry) {
  std::uint8_t attribute = 0;
  if (S_ISDIR(info.st_mode)) {
    attribute = pc::kAttrDirectory;
  } else if (!S_ISREG(info.st_mode)) {
    return false;
  }
  if (hidden) attribute |= pc::kAttrHidden;
  if ((info.st_mode & 0222) == 0) attribute |= pc::kAttrReadOnly;
  if (!Admitted(attribute, mask)) return false;
  const DosStamp stamp = DosStampOf(info.st_mtime);
  entry.attribute = attribute;
  entry.date = stamp.date;
  entry.time = stamp.time;
  entry.size = S_ISDIR(info.st_mode) ? 0 : static_cast<std::uint64_t>(info.st_size);
  return true;
}

// Reads the directory in batches: the directory's own type field sorts out what it can, the
// names are converted and matched, and then the batch's entries are stat'ed together (one stat
// each). Memory holds one batch, whatever the size of the directory.
class StreamSearch : public pc::DirSearch {
 public:
  StreamSearch(DIR* dir, std::string pattern, std::uint8_t mask, bool with_dots)
      : dir_(dir),
        stats_(dirfd(dir)),
        pattern_(std::move(pattern)),
        match_all_(MatchesEveryName(pattern_)),
        mask_(mask),
        dots_left_(with_dots ? 2 : 0) {}

  bool FindNext(pc::DirEntry& entry) override {
    while (dots_left_ > 0) {
      const char* name = dots_left_-- == 2 ? "." : "..";
      StatItem item;
      if (!Admit(name, DT_DIR, item)) continue;
      stats_.StatAll({&item, 1});
      if (Deliver(item, entry)) return true;
    }
    while (true) {
      while (next_ < batch_size_) {
        if (Deliver(batch_[next_++], entry)) return true;
      }
      if (read_all_) return false;
      ReadBatch();
    }
  }

 private:
  // The first batch is small, so that a small directory is read at once on this thread.
  static constexpr std::size_t kFirstBatch = 32;
  static constexpr std::size_t kBatch = 512;

  static bool MatchesEveryName(std::string_view pattern) {
    return pattern == "*.*" || pattern == "*";
  }

  // What the name and the directory's type field tell before any stat; fills the item's names.
  bool Admit(const char* linux_name, unsigned char type, StatItem& item) const {
    const bool hidden = IsHiddenName(linux_name);
    if (hidden && (mask_ & pc::kAttrHidden) == 0) return false;
    if (type == DT_DIR && (mask_ & pc::kAttrDirectory) == 0) return false;
    if (type != DT_DIR && type != DT_REG && type != DT_LNK && type != DT_UNKNOWN) return false;
    item.shown_name = SafeCp437Name(linux_name);
    if (!match_all_ && !MatchesDosWildcard(pattern_, item.shown_name)) return false;
    item.linux_name = linux_name;
    item.hidden = hidden;
    return true;
  }

  void ReadBatch() {
    const std::size_t wanted = batch_.empty() ? kFirstBatch : kBatch;
    if (batch_.size() < wanted) batch_.resize(wanted);
    batch_size_ = 0;
    next_ = 0;
    while (batch_size_ < wanted) {
      const dirent* found = readdir(dir_.get());
      if (found == nullptr) {
        read_all_ = true;
        break;
      }
      if (IsDotEntry(found->d_name)) continue;
      if (Admit(found->d_name, found->d_type, batch_[batch_size_])) ++batch_size_;
    }
    stats_.StatAll({batch_.data(), batch_size_});
  }

  bool Deliver(StatItem& item, pc::DirEntry& entry) const {
    if (!item.found) return false;  // a broken link
    if (!FillEntry(item.info, item.hidden, mask_, entry)) return false;
    entry.name = std::move(item.shown_name);
    return true;
  }

  std::unique_ptr<DIR, DirCloser> dir_;
  ParallelStat stats_;  // after dir_: ends first, while the directory is still open
  std::string pattern_;
  bool match_all_;
  std::uint8_t mask_;
  int dots_left_;
  std::vector<StatItem> batch_;
  std::size_t batch_size_ = 0;
  std::size_t next_ = 0;
  bool read_all_ = false;
};

// A search that found its one entry at the start and has nothing more.
class DoneSearch : public pc::DirSearch {
 public:
  bool FindNext(pc::DirEntry&) override { return false; }
};

}  // namespace

std::unique_ptr<pc::DirSearch> StartDirSearch(const std::filesystem::path& directory,
                                              std::string pattern, std::uint8_t attributes,
                                              bool with_dots, pc::DirEntry& first) {
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return nullptr;
  auto search = std::make_unique<StreamSearch>(dir, std::move(pattern), attributes, with_dots);
  if (!search->FindNext(first)) return nullptr;
  return search;
}

std::unique_ptr<pc::DirSearch> StartSingleSearch(const std::filesystem::path& path,
                                                 std::uint8_t attributes, pc::DirEntry& first) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return nullptr;
  const std::string linux_name = path.filename().string();
  first.name = SafeCp437Name(linux_name);
  if (!FillEntry(info, IsHiddenName(linux_name), attributes, first)) return nullptr;
  return std::make_unique<DoneSearch>();
}

bool IsSameDirectory(const std::filesystem::path& directory, const std::filesystem::path& root) {
  struct stat a;
  struct stat b;
  if (stat(directory.empty() ? "." : directory.c_str(), &a) != 0) return false;
  if (stat(root.c_str(), &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace kestovar::board
