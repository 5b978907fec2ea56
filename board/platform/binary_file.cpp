/*
 * Gives binary access to regular files through a POSIX descriptor and replaces whole files by way
 * of a temporary one. An opened file owns its descriptor until Close or destruction, and remembers
 * a failed write so that Close can report it. A replacement never writes into the target itself:
 * the new content is written, synced and closed first, and only then renamed into place.
 */
#include "board/platform/binary_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <string>

#include "board/platform/posix_file.h"

namespace kestovar::board {
namespace {

class PosixBinaryFile : public pc::BinaryFile {
 public:
  explicit PosixBinaryFile(int fd) : fd_(fd) {}
  ~PosixBinaryFile() override {
    // Close leaves -1 here, so the descriptor is not closed twice; its number may belong to
    // another file by then.
    if (fd_ >= 0) close(fd_);
  }
  PosixBinaryFile(const PosixBinaryFile&) = delete;
  PosixBinaryFile& operator=(const PosixBinaryFile&) = delete;

  std::size_t Read(std::span<std::uint8_t> bytes) override {
    if (fd_ < 0) return 0;
    return ReadFull(fd_, bytes.data(), bytes.size());
  }

  // Writes in one go; a short write counts as lost data for Close.
  std::size_t Write(std::span<const std::uint8_t> bytes) override {
    if (fd_ < 0) return 0;
    std::size_t total = 0;
    while (total < bytes.size()) {
      const ssize_t written = write(fd_, bytes.data() + total, bytes.size() - total);
      if (written < 0 && errno == EINTR) continue;
      // A result of 0 ends the loop as an error does, since trying again could go on forever.
      if (written <= 0) {
        lost_ = true;
        break;
      }
      total += static_cast<std::size_t>(written);
    }
    return total;
  }

  bool Seek(std::uint64_t offset) override {
    // A larger offset would not fit off_t and could turn negative in the cast below.
    if (fd_ < 0 || offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
      return false;
    }
    return lseek(fd_, static_cast<off_t>(offset), SEEK_SET) >= 0;
  }

  bool Close() override {
    if (fd_ < 0) return !lost_;
    const int result = close(fd_);
    fd_ = -1;
    return result == 0 && !lost_;
  }

 private:
  int fd_;
  bool lost_ = false;
};

int FlagsOf(pc::BinaryMode mode) {
  switch (mode) {
    case pc::BinaryMode::kRead:
      return O_RDONLY;
    case pc::BinaryMode::kUpdate:
      return O_RDWR;
    case pc::BinaryMode::kCreate:
      return O_RDWR | O_CREAT | O_TRUNC;
    case pc::BinaryMode::kCreateExclusive:
      return O_RDWR | O_CREAT | O_EXCL;
  }
  return O_RDONLY;
}

}  // namespace

std::unique_ptr<pc::BinaryFile> OpenBinaryFile(const std::filesystem::path& path,
                                               pc::BinaryMode mode) {
  const int fd = OpenRegularFile(path, FlagsOf(mode));
  if (fd < 0) return nullptr;
  return std::make_unique<PosixBinaryFile>(fd);
}

bool ReplaceWholeFile(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                      std::uint64_t& serial) {
  if (!target.has_filename()) return false;
  std::filesystem::path temporary;
  // The temporary file lies beside the target because rename cannot cross file systems.
  const int fd = CreateTemporaryBeside(target, serial, temporary);
  if (fd < 0) return false;
  struct stat old_file;
  if (stat(target.c_str(), &old_file) == 0 && S_ISREG(old_file.st_mode)) {
    fchmod(fd, old_file.st_mode & 07777);
  }
  // The sync comes before the rename, or a crash could leave the target's name on content that
  // never reached the disk.
  bool ok = WriteAll(fd, bytes.data(), bytes.size()) && fsync(fd) == 0;
  // close stands first in the condition so that the descriptor is released even when writing
  // failed.
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temporary.c_str(), target.c_str()) == 0;
  if (!ok) {
    unlink(temporary.c_str());
    return false;
  }
  SyncDirectory(target.parent_path());
  return true;
}

}  // namespace kestovar::board
