#include "board/system/activity_log.h"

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

ActivityLog::ActivityLog(std::filesystem::path file, std::int16_t node)
    : file_(std::move(file)), node_(node) {}

bool ActivityLog::Write(std::string_view text) const {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::string line = std::string(stamp) + "  Node " + std::to_string(node_) + "  ";
  for (const char c : text) {
    // A line break inside the text would split the record; show it as a blank.
    line.push_back(c == '\n' || c == '\r' ? ' ' : c);
  }
  line += '\n';
  if (StandardErrorIsJournal()) (void)!::write(STDERR_FILENO, line.data(), line.size());
  // Opened for each line, so that a log rotated away is never written on.
  const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const ssize_t written = ::write(fd, line.data(), line.size());
  ::close(fd);
  return written == static_cast<ssize_t>(line.size());
}

}  // namespace kestovar::board
