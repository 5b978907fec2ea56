#pragma once
// The board's activity log, ACTIVITY.LOG in the system directory, shared by every node. Each
// line carries the date, the time and the node, and goes to the file in one append, so lines of
// several nodes never interleave.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kestovar::board {

inline constexpr const char* kActivityLogFile = "ACTIVITY.LOG";

// `text` with every byte outside printable ASCII (C0, DEL, C1 and every other 8-bit byte) shown
// as \xHH, so that no line of a log can move a reader's cursor, change their terminal's state,
// or pass for another line.
std::string EscapedForLog(std::string_view text);

// The local date and time as the log lines begin: "YYYY-MM-DD HH:MM:SS".
std::string LogTimestamp();

class ActivityLog {
 public:
  ActivityLog(std::filesystem::path file, std::int16_t node);
  // Appends "YYYY-MM-DD HH:MM:SS  Node N  text" (escaped) and a line break; false when it was
  // not written.
  bool Write(std::string_view text) const;
  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
  std::int16_t node_;
};

}  // namespace kestovar::board
