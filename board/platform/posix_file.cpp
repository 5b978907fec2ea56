/*
 * Turns raw descriptor calls into whole operations: a read or write cut short goes on from the
 * byte it reached, and an interrupted one is repeated. A temporary file is made in the target's
 * own directory, so that renaming it over the target stays within one file system; SyncDirectory
 * then flushes the directory entry. Descriptors handed back are the caller's to close.
 */
#include "board/platform/posix_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace kestovar::board {
namespace {

std::filesystem::path TemporaryBeside(const std::filesystem::path& target, std::uint64_t serial) {
  std::string name(1, '.');
  name += target.filename().string();
  name += ".new-";
  name += std::to_string(getpid());
  name += '-';
  name += std::to_string(serial);
  return target.parent_path() / name;
}

}  // namespace

int CreateTemporaryBeside(const std::filesystem::path& target, std::uint64_t& serial,
                          std::filesystem::path& made) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    made = TemporaryBeside(target, serial++);
    const int fd = open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // Only a name already taken is worth another serial; any other failure would just repeat.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

void SyncDirectory(const std::filesystem::path& directory) {
  const int fd =
      open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

int OpenRegularFile(const std::filesystem::path& path, int flags, mode_t mode) {
  // Without O_NONBLOCK, opening a pipe could wait for its other end before fstat can turn it away.
  const int fd = open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
  if (fd < 0) return -1;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return -1;
  }
  const int status = fcntl(fd, F_GETFL);
  if (status >= 0) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  return fd;
}

bool WriteAll(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    // A write that takes nothing counts as failure, else the loop might never end.
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

std::size_t ReadFull(int fd, void* data, std::size_t size) {
  auto* bytes = static_cast<char*>(data);
  std::size_t total = 0;
  while (total < size) {
    const ssize_t got = read(fd, bytes + total, size - total);
    if (got < 0 && errno == EINTR) continue;
    // An error ends the loop as the end of the file does, so a short count does not tell which
    // came.
    if (got <= 0) break;
    total += static_cast<std::size_t>(got);
  }
  return total;
}

}  // namespace kestovar::board
