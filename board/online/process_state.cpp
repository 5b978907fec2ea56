#include "board/online/process_state.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <string>
#include <string_view>

#include "board/platform/posix_file.h"

namespace kestovar::board {
namespace {

// The fields of /proc/PID/stat after the program's name (which may hold blanks and parentheses,
// so it ends at the last ')'): the state is the first, the start time the twentieth.
constexpr int kStartTimeField = 19;

struct ProcessStat {
  char state = '?';
  std::uint64_t start_ticks = 0;
};

std::optional<ProcessStat> ReadProcessStat(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::array<char, 1024> buffer{};
  const std::size_t size = ReadFull(fd, buffer.data(), buffer.size());
  close(fd);
  std::string_view text(buffer.data(), size);
  const auto name_end = text.rfind(')');
  if (name_end == std::string_view::npos) return std::nullopt;
  text.remove_prefix(name_end + 1);

  ProcessStat stat;
  for (int field = 0; field <= kStartTimeField; ++field) {
    const auto start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return std::nullopt;
    text.remove_prefix(start);
    const std::string_view value = text.substr(0, text.find(' '));
    if (field == 0) stat.state = value.front();
    if (field == kStartTimeField) {
      const auto [end, failure] =
          std::from_chars(value.data(), value.data() + value.size(), stat.start_ticks);
      if (failure != std::errc() || end != value.data() + value.size()) return std::nullopt;
    }
    text.remove_prefix(value.size());
  }
  return stat;
}

}  // namespace

std::optional<std::uint64_t> ProcessStartTicks(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  const auto stat = ReadProcessStat(pid);
  if (!stat) return std::nullopt;
  return stat->start_ticks;
}

bool ProcessRuns(pid_t pid, std::uint64_t start_ticks) {
  if (pid <= 0) return false;
  if (const auto stat = ReadProcessStat(pid)) {
    // Z: ended, waiting for its parent; X: being removed.
    if (stat->state == 'Z' || stat->state == 'X') return false;
    return start_ticks == 0 || stat->start_ticks == start_ticks;
  }
  // Without /proc the number is all there is to go by.
  return kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace kestovar::board
