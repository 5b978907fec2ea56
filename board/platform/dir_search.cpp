#include "board/platform/dir_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "board/platform/dos_name.h"
#include "board/platform/dos_stamp.h"
#include "board/platform/dos_wildcard.h"
#include "board/platform/parallel_stat.h"
#include "board/platform/short_names.h"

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

// Fills `entry` from what the directory itself told of the entry, with no stamps and no size;
// false when the mask does not admit it. The name is set by the caller.
bool FillKind(bool directory, bool hidden, std::uint8_t mask, pc::DirEntry& entry) {
  const auto attribute = static_cast<std::uint8_t>((directory ? pc::kAttrDirectory : 0) |
                                                   (hidden ? pc::kAttrHidden : 0));
  if (!Admitted(attribute, mask)) return false;
  entry.attribute = attribute;
  entry.date = 0;
  entry.time = 0;
  entry.size = 0;
  return true;
}

// The order of DOS names: by their bytes with a-z as A-Z, then by the Linux name.
std::string SortKey(std::string_view dos_name) {
  std::string key(dos_name);
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

// Reads every name of the directory but "." and "..", gives each its DOS name and sorts them.
void ReadWhole(DIR* dir, DirectoryNames& into) {
  while (const dirent* found = readdir(dir)) {
    if (IsDotEntry(found->d_name)) continue;
    into.names.push_back({found->d_name, found->d_type, {}, false});
  }
  std::vector<std::string_view> linux_names;
  linux_names.reserve(into.names.size());
  for (const auto& name : into.names) linux_names.push_back(name.linux_name);
  std::vector<bool> aliased;
  auto dos_names = DosNamesOf(linux_names, &aliased);
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(dos_names.size());
  for (std::size_t i = 0; i < dos_names.size(); ++i) keys.emplace_back(SortKey(dos_names[i]), i);
  std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) {
      return std::lexicographical_compare(
          a.first.begin(), a.first.end(), b.first.begin(), b.first.end(), [](char x, char y) {
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
          });
    }
    return into.names[a.second].linux_name < into.names[b.second].linux_name;
  });
  std::vector<DirectoryNames::Name> sorted;
  sorted.reserve(keys.size());
  for (const auto& [key, i] : keys) {
    sorted.push_back({std::move(into.names[i].linux_name), into.names[i].type,
                      std::move(dos_names[i]), aliased[i]});
  }
  into.names = std::move(sorted);
}

// Gives the directory's names in the order of their DOS names, from names kept or read whole at
// the start, in batches: the directory's own type field sorts out what it can, the names are
// matched, and the entries of a batch that need their status (a link, a type the directory does
// not tell, or stamps and size the caller reads) are stat'ed together, one stat each, on helper
// threads while this thread delivers the batch before and takes the one after.
class StreamSearch : public pc::DirSearch {
 public:
  // With `kept`, the names come from there and the directory is not read; else, with
  // `recording`, the names read are kept in `keeper` when there are not too many.
  StreamSearch(DIR* dir, std::string pattern, std::uint8_t mask, pc::EntryFields fields,
               bool with_dots, std::shared_ptr<const DirectoryNames> kept,
               std::shared_ptr<DirectoryNames> recording,
               std::shared_ptr<DirectoryNamesKeeper> keeper, std::shared_ptr<ParallelStat> stats)
      : dir_(dir),
        kept_(std::move(kept)),
        recording_(std::move(recording)),
        keeper_(std::move(keeper)),
        stats_(stats ? std::move(stats) : std::make_shared<ParallelStat>()),
        pattern_(std::move(pattern)),
        match_all_(MatchesEveryName(pattern_)),
        mask_(mask),
        fields_(fields),
        dots_left_(with_dots ? 2 : 0) {}

  // The stats under way end first, while the batches and the directory they work on exist.
  ~StreamSearch() override { stats_->Wait(); }
  StreamSearch(const StreamSearch&) = delete;
  StreamSearch& operator=(const StreamSearch&) = delete;

  bool FindNext(pc::DirEntry& entry) override {
    while (dots_left_ > 0) {
      const char* name = dots_left_-- == 2 ? "." : "..";
      const DirectoryNames::Name dot{name, DT_DIR, name, false};
      StatItem item;
      if (!Admit(dot, item)) continue;
      if (item.needs_status) {
        item.found = fstatat(dirfd(dir_.get()), dot.linux_name.c_str(), &item.info, 0) == 0;
      }
      if (Deliver(item, entry)) return true;
    }
    if (!started_) Start();
    while (true) {
      Batch& current = batches_[current_];
      while (next_ < current.size) {
        if (Deliver(current.items[next_++], entry)) return true;
      }
      if (!pending_) return false;  // nothing more is under way: the directory is done
      // The spent batch takes the next names while the helpers stat the other one.
      const bool more = !read_all_;
      if (more) ReadBatch(current);
      stats_->Wait();
      pending_ = false;
      current_ = 1 - current_;
      next_ = 0;
      if (more) Submit(batches_[1 - current_]);
    }
  }

 private:
  // The first batch is small, so that a small directory is read at once on this thread.
  static constexpr std::size_t kFirstBatch = 32;
  static constexpr std::size_t kBatch = 512;

  struct Batch {
    std::vector<StatItem> items;
    std::size_t size = 0;
  };

  static bool MatchesEveryName(std::string_view pattern) {
    return pattern == "*.*" || pattern == "*";
  }

  // Whether an entry of this type needs its status: a link to follow or a type the directory did
  // not tell always do; a directory or a file only for the fields the caller reads.
  bool NeedsStatus(unsigned char type) const {
    if (type == DT_DIR) return fields_ != pc::EntryFields::kNameAndKind;
    if (type == DT_REG) return fields_ == pc::EntryFields::kAll;
    return true;
  }

  // What the name and the directory's type field tell before any stat; fills the item.
  bool Admit(const DirectoryNames::Name& name, StatItem& item) const {
    const char* linux_name = name.linux_name.c_str();
    const unsigned char type = name.type;
    const bool hidden = IsHiddenName(linux_name);
    if (hidden && (mask_ & pc::kAttrHidden) == 0) return false;
    if (type == DT_DIR && (mask_ & pc::kAttrDirectory) == 0) return false;
    if (type != DT_DIR && type != DT_REG && type != DT_LNK && type != DT_UNKNOWN) return false;
    item.shown_name = name.dos_name;
    // A pattern matches an entry by its DOS name or, for an alias, by its long name too.
    if (!match_all_ && !MatchesDosWildcard(pattern_, name.dos_name) &&
        !(name.alias && MatchesDosWildcard(pattern_, SafeCp437Name(linux_name)))) {
      return false;
    }
    item.linux_name = linux_name;
    item.type = type;
    item.hidden = hidden;
    item.needs_status = NeedsStatus(type);
    return true;
  }

  // The first batch at once, the second under way.
  void Start() {
    started_ = true;
    TakeNames();
    ReadBatch(batches_[0]);
    stats_->Submit(dirfd(dir_.get()), {batches_[0].items.data(), batches_[0].size});
    stats_->Wait();
    if (!read_all_) {
      ReadBatch(batches_[1]);
      Submit(batches_[1]);
    }
  }

  void Submit(Batch& batch) {
    stats_->Submit(dirfd(dir_.get()), {batch.items.data(), batch.size});
    pending_ = true;
  }

  // Reads the next entries that may be admitted into `batch`.
  void ReadBatch(Batch& batch) {
    const std::size_t wanted = batches_read_++ == 0 ? kFirstBatch : kBatch;
    if (batch.items.size() < wanted) batch.items.resize(wanted);
    batch.size = 0;
    while (batch.size < wanted) {
      if (kept_next_ == names_->names.size()) {
        read_all_ = true;
        break;
      }
      if (Admit(names_->names[kept_next_++], batch.items[batch.size])) ++batch.size;
    }
  }

  // The names, kept or read now; those read are kept when they may be.
  void TakeNames() {
    if (kept_) {
      names_ = std::move(kept_);
      return;
    }
    const bool may_keep = recording_ != nullptr;
    auto read = may_keep ? std::move(recording_) : std::make_shared<DirectoryNames>();
    ReadWhole(dir_.get(), *read);
    names_ = read;
    if (may_keep && read->names.size() <= DirectoryNamesKeeper::kMostNames) {
      keeper_->Keep(std::move(read));
    }
  }

  bool Deliver(StatItem& item, pc::DirEntry& entry) const {
    if (item.needs_status) {
      if (!item.found) return false;  // a broken link
      if (!FillEntry(item.info, item.hidden, mask_, entry)) return false;
    } else if (!FillKind(item.type == DT_DIR, item.hidden, mask_, entry)) {
      return false;
    }
    entry.name = std::move(item.shown_name);
    return true;
  }

  std::unique_ptr<DIR, DirCloser> dir_;
  std::shared_ptr<const DirectoryNames> kept_;
  std::shared_ptr<const DirectoryNames> names_;  // the names given, kept or read
  std::size_t kept_next_ = 0;
  std::shared_ptr<DirectoryNames> recording_;
  std::shared_ptr<DirectoryNamesKeeper> keeper_;
  Batch batches_[2];
  std::shared_ptr<ParallelStat> stats_;
  std::string pattern_;
  bool match_all_;
  std::uint8_t mask_;
  pc::EntryFields fields_;
  int dots_left_;
  int current_ = 0;  // the batch being delivered; the other one is with the stats
  std::size_t next_ = 0;
  std::size_t batches_read_ = 0;
  bool started_ = false;
  bool pending_ = false;  // the other batch is with the stats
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
                                              pc::EntryFields fields, bool with_dots,
                                              pc::DirEntry& first,
                                              const std::shared_ptr<DirectoryNamesKeeper>& keeper,
                                              const std::shared_ptr<ParallelStat>& stats) {
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return nullptr;
  std::shared_ptr<const DirectoryNames> kept;
  std::shared_ptr<DirectoryNames> recording;
  struct stat info;
  if (keeper && fstat(dirfd(dir), &info) == 0) {
    kept = keeper->Current(info);
    if (!kept && DirectoryNamesKeeper::MayKeep(dirfd(dir), info)) {
      recording = std::make_shared<DirectoryNames>();
      recording->device = info.st_dev;
      recording->inode = info.st_ino;
      recording->modified = info.st_mtim;
      recording->changed = info.st_ctim;
    }
  }
  auto search =
      std::make_unique<StreamSearch>(dir, std::move(pattern), attributes, fields, with_dots,
                                     std::move(kept), std::move(recording), keeper, stats);
  if (!search->FindNext(first)) return nullptr;
  return search;
}

std::unique_ptr<pc::DirSearch> StartSingleSearch(const std::filesystem::path& path,
                                                 std::uint8_t attributes, pc::DirEntry& first) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return nullptr;
  const std::string linux_name = path.filename().string();
  first.name = DosNameIn(path.parent_path(), linux_name);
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
