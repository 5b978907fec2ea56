#include "board/system/activity_log.h"
#include "board/platform/local_time.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <ctime>
#include <string>

namespace kestovar::board {
namespace {

// Whether standard error goes to the journal: a service manager that connects it there says so
// in $JOURNAL_STREAM, the device and inode of the stream.
bool StandardErrorIsJournal() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  struct stat status {};
  if (stream == nullptr || fstat(STDERR_FILENO, &status) != 0) return false;
  return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino) == stream;
}

}  // namespace

std::string EscapedForLog(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      out.push_back(c);
    } else {
      out += "\\x";
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    }
  }
  return out;
}

std::string LogTimestamp() {
  return LocalTimeText("%Y-%m-%d %H:%M:%S");
}

ActivityLog::ActivityLog(std::filesystem::path file, std::int16_t node)
    : file_(std::move(file)), node_(node) {}

bool ActivityLog::Write(std::string_view text) const {
  std::string line =
      LogTimestamp() + "  Node " + std::to_string(node_) + "  " + EscapedForLog(text) + '\n';
  if (StandardErrorIsJournal()) (void)!::write(STDERR_FILENO, line.data(), line.size());
  // Opened for each line, so that a log rotated away is never written on.
  const int fd =
      ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  // A log made before it was kept private is made so on its next line.
  struct stat info {};
  if (fstat(fd, &info) == 0 && (info.st_mode & 077) != 0 && info.st_uid == geteuid())
    fchmod(fd, 0600);
  const ssize_t written = ::write(fd, line.data(), line.size());
  ::close(fd);
  return written == static_cast<ssize_t>(line.size());
}

}  // namespace kestovar::board
