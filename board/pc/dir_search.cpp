#include "board/pc/dir_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <string_view>

#include "board/pc/dos_name.h"
#include "board/pc/dos_stamp.h"
#include "board/pc/dos_wildcard.h"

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
// mask does not admit. The name is already in entry.name.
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

class StreamSearch : public pc::DirSearch {
 public:
  StreamSearch(DIR* dir, std::string pattern, std::uint8_t mask, bool with_dots)
      : dir_(dir),
        fd_(dirfd(dir)),
        pattern_(std::move(pattern)),
        match_all_(MatchesEveryName(pattern_)),
        mask_(mask),
        dots_left_(with_dots ? 2 : 0) {}

  bool FindNext(pc::DirEntry& entry) override {
    while (dots_left_ > 0) {
      const char* name = dots_left_-- == 2 ? "." : "..";
      if (Take(name, DT_DIR, entry)) return true;
    }
    while (const dirent* found = readdir(dir_.get())) {
      if (IsDotEntry(found->d_name)) continue;
      if (Take(found->d_name, found->d_type, entry)) return true;
    }
    return false;
  }

 private:
  static bool MatchesEveryName(std::string_view pattern) {
    return pattern == "*.*" || pattern == "*";
  }

  // Tells from the directory's own type field what it can before the one stat of the entry.
  bool Take(const char* linux_name, unsigned char type, pc::DirEntry& entry) {
    const bool hidden = IsHiddenName(linux_name);
    if (hidden && (mask_ & pc::kAttrHidden) == 0) return false;
    if (type == DT_DIR && (mask_ & pc::kAttrDirectory) == 0) return false;
    if (type != DT_DIR && type != DT_REG && type != DT_LNK && type != DT_UNKNOWN) return false;
    entry.name = SafeCp437Name(linux_name);
    if (!match_all_ && !MatchesDosWildcard(pattern_, entry.name)) return false;
    struct stat info;
    if (fstatat(fd_, linux_name, &info, 0) != 0) return false;  // a broken link
    return FillEntry(info, hidden, mask_, entry);
  }

  std::unique_ptr<DIR, DirCloser> dir_;
  int fd_;
  std::string pattern_;
  bool match_all_;
  std::uint8_t mask_;
  int dots_left_;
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
