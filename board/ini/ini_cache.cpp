#include "board/ini/ini_cache.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "board/charset/quoted.h"
#include "board/platform/kernel_time.h"
#include "board/platform/owned_fd.h"

namespace kestovar::board {
namespace {

[[noreturn]] void Unreadable(const std::filesystem::path& file, std::string_view what) {
  throw IniFileUnreadable("cannot read the INI file \"" + QuotedForTerminal(file.string()) +
                          "\": " + std::string(what));
}

// What is wrong with a file that is there but cannot be read, as the sysop would say it.
[[noreturn]] void Unreadable(const std::filesystem::path& file, int error) {
  switch (error) {
    case EISDIR:
      Unreadable(file, "it is a directory, not a file");
    case EACCES:
    case EPERM:
      Unreadable(file, "permission denied (the board may not read it)");
    default:
      Unreadable(file, std::strerror(error));
  }
}

void CheckPlainFile(const std::filesystem::path& file, const struct stat& info) {
  if (S_ISDIR(info.st_mode)) Unreadable(file, EISDIR);
  if (!S_ISREG(info.st_mode)) Unreadable(file, "it is not a plain file");
}

// The whole file behind `fd`, read straight into the text.
std::string ReadAll(const std::filesystem::path& file, int fd, off_t size_hint) {
  std::string bytes(static_cast<std::size_t>(std::max<off_t>(size_hint, 0)) + 1, '\0');
  std::size_t have = 0;
  while (true) {
    if (have == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t got = read(fd, bytes.data() + have, bytes.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Unreadable(file, errno);
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  bytes.resize(have);
  return bytes;
}

// The whole file and, in `info`, the status of what was read; nullopt when it is missing.
// Opening never blocks on a pipe.
std::optional<std::string> ReadPlainFile(const std::filesystem::path& file, struct stat& info) {
  const OwnedFd open_file(open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (open_file.get() < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    Unreadable(file, errno);
  }
  if (fstat(open_file.get(), &info) != 0) Unreadable(file, errno);
  CheckPlainFile(file, info);
  const int flags = fcntl(open_file.get(), F_GETFL);
  if (flags >= 0) fcntl(open_file.get(), F_SETFL, flags & ~O_NONBLOCK);
  return ReadAll(file, open_file.get(), info.st_size);
}

}  // namespace

bool IniFileCache::FileIdentity::operator==(const FileIdentity& other) const {
  return device == other.device && inode == other.inode && size == other.size &&
         SameTime(modified, other.modified) && SameTime(changed, other.changed);
}

IniFileCache::FileIdentity IniFileCache::IdentityOf(const std::filesystem::path& file,
                                                    const struct stat& info) {
  CheckPlainFile(file, info);
  return FileIdentity{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

// A stat of the path tells whether the kept values are current; the file is read only when not.
const IniValues* IniFileCache::Values(const std::filesystem::path& file) {
  struct stat info;
  if (stat(file.c_str(), &info) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) Unreadable(file, errno);
    files_.erase(file);
    return nullptr;
  }
  const auto cached = files_.find(file);
  if (cached != files_.end() && cached->second.identity == IdentityOf(file, info)) {
    return &cached->second.values;
  }
  // The identity kept is that of the file read, whatever happens to the path meanwhile.
  const auto bytes = ReadPlainFile(file, info);
  if (!bytes) {
    files_.erase(file);
    return nullptr;
  }
  CachedFile& entry = files_[file];
  entry = CachedFile{IdentityOf(file, info), IniValues(*bytes)};
  return &entry.values;
}

void IniFileCache::Read(const std::filesystem::path& file, std::string_view key,
                        std::span<char> destination) {
  if (destination.empty()) return;
  const IniValues* values = Values(file);
  const std::string_view value = values ? values->Value(key) : std::string_view();
  const std::size_t length = std::min(value.size(), destination.size() - 1);
  std::copy_n(value.begin(), length, destination.begin());
  destination[length] = '\0';
}

std::optional<std::string> ReadWholeIniFile(const std::filesystem::path& file) {
  struct stat info;
  return ReadPlainFile(file, info);
}

}  // namespace kestovar::board
