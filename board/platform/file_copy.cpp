#include "board/platform/file_copy.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "board/platform/owned_fd.h"
#include "board/platform/posix_file.h"

namespace kestovar::board {
namespace {

constexpr std::size_t kCopyPiece = 64 * 1024;
constexpr int kMostOtherNames = 999;

bool IsSameFile(const struct stat& source, const std::filesystem::path& target) {
  struct stat info;
  return stat(target.c_str(), &info) == 0 && info.st_dev == source.st_dev &&
         info.st_ino == source.st_ino;
}

// `to` itself for 0, else NAME-n.EXT beside it.
std::filesystem::path OtherName(const std::filesystem::path& to, int n) {
  if (n == 0) return to;
  std::string name = to.stem().string() + "-" + std::to_string(n) + to.extension().string();
  return to.parent_path() / name;
}

// Gives the complete new file the name `name` unless something has that name already.
// 1 named, 0 taken, -1 failed.
int NameIfFree(const std::filesystem::path& made, const std::filesystem::path& name) {
  if (renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) return 1;
  if (errno == EEXIST) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without the no-replace rename: a new link fails as well when the name exists.
  if (link(made.c_str(), name.c_str()) != 0) return errno == EEXIST ? 0 : -1;
  unlink(made.c_str());
  return 1;
}

// Copies all of `in` to `out`; false when a read or a write failed or the size changed meanwhile.
bool CopyBytes(int in, int out, std::uint64_t total, const CopyProgress& progress) {
  std::vector<char> piece(kCopyPiece);
  std::uint64_t done = 0;
  progress(0, total);
  while (true) {
    const ssize_t count = read(in, piece.data(), piece.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return false;
    if (count == 0) break;
    if (!WriteAll(out, piece.data(), static_cast<std::size_t>(count))) return false;
    done += static_cast<std::uint64_t>(count);
    progress(done, total);
  }
  return done == total;
}

}  // namespace

CopyResult CopyWithoutLoss(const std::filesystem::path& from, const std::filesystem::path& to,
                           const CopyProgress& progress, std::uint64_t& serial) {
  CopyResult result{CopyOutcome::kCannotRead, to, 0};
  OwnedFd in(OpenRegularFile(from, O_RDONLY));
  struct stat source;
  if (in.get() < 0 || fstat(in.get(), &source) != 0) return result;
  result.size = static_cast<std::uint64_t>(source.st_size);
  if (IsSameFile(source, to)) {
    result.outcome = CopyOutcome::kSameFile;
    return result;
  }
  std::filesystem::path made;
  OwnedFd out(CreateTemporaryBeside(to, serial, made));
  if (out.get() < 0) {
    result.outcome = CopyOutcome::kCannotWrite;
    return result;
  }
  bool ok = CopyBytes(in.get(), out.get(), result.size, progress) && fsync(out.get()) == 0;
  ok = out.Close() && ok;
  result.outcome = ok ? CopyOutcome::kCannotWrite : CopyOutcome::kFailed;
  for (int n = 0; ok && n <= kMostOtherNames; ++n) {
    const int named = NameIfFree(made, OtherName(to, n));
    if (named < 0) break;
    if (named > 0) {
      result.outcome = CopyOutcome::kCopied;
      result.target = OtherName(to, n);
      SyncDirectory(to.parent_path());
      return result;
    }
  }
  unlink(made.c_str());
  return result;
}

}  // namespace kestovar::board
