#pragma once
// Sets a file's last-write time from a local date and time, for tests of DOS stamps. Header only,
// so test programs that do not link the test host can use it too.
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>

namespace kestovar::testing {

// False when the time could not be set.
inline bool SetLocalWriteTime(const std::filesystem::path& path, int year, int month, int day,
                              int hour, int minute, int second) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;
  const std::time_t when = std::mktime(&local);
  const timespec times[2] = {{when, 0}, {when, 0}};
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

}  // namespace kestovar::testing
