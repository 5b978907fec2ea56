#pragma once
// The on-line record: who is on a node, since when, from which process and over which channel.
// A session keeps it in its node's work folder (nodes/N/ONLINE.TXT) while it runs. It is a
// small text of "key=value" lines:
//   user=Sysop
//   since=2026-12-24 01:14:09      (local time)
//   process=4242
//   process_start=1234567          (clock ticks since boot; tells a reused process number apart)
//   channel=console                (or caller)
//   from=203.0.113.5:51234         (a caller's address and port; only when known)
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestovar::board {

inline constexpr const char* kOnlineRecordFile = "ONLINE.TXT";

// How the user reached the node: at the board's own terminal, or as a caller over the network.
enum class SessionChannel { kConsole, kCaller };

struct OnlineRecord {
  std::string user;   // the name as the board has it
  std::string since;  // "YYYY-MM-DD HH:MM:SS", local time
  pid_t process = 0;
  std::uint64_t process_start = 0;  // 0: not known
  SessionChannel channel = SessionChannel::kConsole;
  // How a caller came ("telnet", "ssh", "web"); empty for the console, and in older records.
  std::string way;
  std::string from;  // a caller's "ADDR:PORT"; empty when not known

  bool operator==(const OnlineRecord&) const = default;
};

// Node `node`'s work folder, nodes/N in the system directory.
std::filesystem::path NodeWorkFolder(const std::filesystem::path& system_directory, int node);

// The record's text. Control bytes and backslashes of the name are written as \xHH and \\, so
// that every field stays on its line.
std::string FormatOnlineRecord(const OnlineRecord& record);

// The record in a text made by FormatOnlineRecord; nothing when a field is missing or malformed.
// Lines with other keys are passed over.
std::optional<OnlineRecord> ParseOnlineRecord(std::string_view text);

// The record of the session on line in the node's work folder: nothing when there is none, when
// it is damaged, or when its process no longer runs (a session that was killed leaves its record
// behind, and no one is on line then).
std::optional<OnlineRecord> ReadOnlineRecord(const std::filesystem::path& node_folder);

// The record as the file holds it, whether its process runs or not.
std::optional<OnlineRecord> ReadOnlineRecordFile(const std::filesystem::path& file);

}  // namespace kestovar::board
