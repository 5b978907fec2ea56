/*
 * Decides whether names read from a directory earlier may still stand for it, by comparing the
 * identity and stamps in a fresh stat with those stored beside the names. Settled guards the other
 * end: it passes a directory only when both of its stamps are at least one second old.
 */
#include "board/pc/directory_names.h"

#include <ctime>

namespace kestovar::board {
namespace {

// Well beyond the step of any local file system's stamps (a clock tick, up to 10 ms).
constexpr long kSettledNanoseconds = 1'000'000'000;

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool OlderBy(const timespec& stamp, const timespec& now, long nanoseconds) {
  // The gap is signed: 10.9 s to 11.1 s gives 1e9 - 8e8 = 2e8 ns, too young, and a stamp in the
  // future gives a negative gap and also fails.
  const long double gap = static_cast<long double>(now.tv_sec - stamp.tv_sec) * 1e9L +
                          static_cast<long double>(now.tv_nsec - stamp.tv_nsec);
  return gap >= static_cast<long double>(nanoseconds);
}

}  // namespace

std::shared_ptr<const DirectoryNames> DirectoryNamesKeeper::Current(const struct stat& info) const {
  if (!kept_ || kept_->device != info.st_dev || kept_->inode != info.st_ino ||
      !SameTime(kept_->modified, info.st_mtim) || !SameTime(kept_->changed, info.st_ctim)) {
    return nullptr;
  }
  return kept_;
}

bool DirectoryNamesKeeper::Settled(const struct stat& info) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return OlderBy(info.st_mtim, now, kSettledNanoseconds) &&
         OlderBy(info.st_ctim, now, kSettledNanoseconds);
}

}  // namespace kestovar::board
