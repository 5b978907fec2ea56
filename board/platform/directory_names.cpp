/*
 * Finds a directory's kept names by device and inode, and gives them out only if both stamps still
 * equal the recorded ones. MayKeep makes that comparison reliable by refusing directories stamped
 * too recently or by another machine. Keep tests neither this nor kMostNames, so both must be
 * settled before it is called. Current and Keep change kept_ without a lock, so calls on one
 * keeper must not overlap.
 */
#include "board/platform/directory_names.h"
#include "board/platform/kernel_time.h"

#include <sys/vfs.h>

#include <algorithm>
#include <array>
#include <ctime>

namespace kestovar::board {
namespace {

// Well beyond the step of any local file system's stamps (a clock tick, up to 10 ms).
constexpr long double kSettledNanoseconds = 1e9L;

// File systems whose directories' stamps come from elsewhere: NFS, SMB/CIFS (two magics),
// FUSE, 9P, Ceph, AFS, Coda.
constexpr std::array<unsigned long, 8> kRemoteFileSystems = {
    0x6969, 0xFE534D42, 0xFF534D42, 0x65735546, 0x01021997, 0x00C36400, 0x5346414F, 0x73757245};

bool OlderBy(const timespec& stamp, const timespec& now, long double nanoseconds) {
  // A stamp of 10.9 s seen at 11.2 s gives 1e9 - 7e8 = 3e8, too recent; a stamp in the future
  // gives a negative gap and is refused too.
  const long double gap = static_cast<long double>(now.tv_sec - stamp.tv_sec) * 1e9L +
                          static_cast<long double>(now.tv_nsec - stamp.tv_nsec);
  return gap >= nanoseconds;
}

bool SameDirectory(const DirectoryNames& names, const struct stat& info) {
  return names.device == info.st_dev && names.inode == info.st_ino;
}

}  // namespace

std::shared_ptr<const DirectoryNames> DirectoryNamesKeeper::Current(const struct stat& info) {
  const auto kept = std::find_if(kept_.begin(), kept_.end(),
                                 [&](const auto& names) { return SameDirectory(*names, info); });
  if (kept == kept_.end()) return nullptr;
  if (!SameTime((*kept)->modified, info.st_mtim) || !SameTime((*kept)->changed, info.st_ctim)) {
    // Changed stamps never make these names current again; a search still holding the shared
    // pointer keeps its copy.
    kept_.erase(kept);
    return nullptr;
  }
  return *kept;
}

bool DirectoryNamesKeeper::MayKeep(int fd, const struct stat& info) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  if (!OlderBy(info.st_mtim, now, kSettledNanoseconds) ||
      !OlderBy(info.st_ctim, now, kSettledNanoseconds)) {
    return false;
  }
  struct statfs where {};
  if (fstatfs(fd, &where) != 0) return false;
  const auto type = static_cast<unsigned long>(where.f_type);
  return std::find(kRemoteFileSystems.begin(), kRemoteFileSystems.end(), type) ==
         kRemoteFileSystems.end();
}

void DirectoryNamesKeeper::Keep(std::shared_ptr<const DirectoryNames> names) {
  const bool many = names->names.size() > kManyNames;
  std::erase_if(kept_, [&](const auto& kept) {
    return (kept->device == names->device && kept->inode == names->inode) ||
           (many && kept->names.size() > kManyNames);
  });
  // The front is the directory kept longest ago, not the one least used, since Current does not
  // reorder.
  if (kept_.size() == kMostDirectories) kept_.erase(kept_.begin());
  kept_.push_back(std::move(names));
}

}  // namespace kestovar::board
