/*
 * Converts on-line records between a struct and "key=value" lines, and reads them back from a
 * node's work folder. Free text is escaped on the way out and unescaped on the way in, so a line
 * break inside a name cannot start a new field. Parsing is strict about the values it knows: one
 * malformed field refuses the whole record. Reading a node's record also asks whether its process
 * still runs, which reading a given file does not.
 */
#include "board/online/online_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <charconv>

#include "board/online/process_state.h"
#include "board/platform/posix_file.h"
#include "board/system/system_directory.h"

namespace kestovar::board {
namespace {

namespace fs = std::filesystem;

// A record is a few short lines; a file this long is not one.
constexpr std::size_t kLongestRecord = 4096;

constexpr std::string_view kUserKey = "user";
constexpr std::string_view kSinceKey = "since";
constexpr std::string_view kProcessKey = "process";
constexpr std::string_view kProcessStartKey = "process_start";
constexpr std::string_view kChannelKey = "channel";
constexpr std::string_view kWayKey = "way";
constexpr std::string_view kFromKey = "from";

struct ChannelName {
  SessionChannel channel;
  std::string_view name;
};
// Both directions of the channel's spelling use this table, so a new channel needs an entry here
// to survive being written and read back.
constexpr ChannelName kChannelNames[] = {
    {SessionChannel::kConsole, "console"},
    {SessionChannel::kCaller, "caller"},
};

std::string_view NameOf(SessionChannel channel) {
  for (const auto& entry : kChannelNames) {
    if (entry.channel == channel) return entry.name;
  }
  // No entry has this name, so a record written with it is refused when parsed.
  return "?";
}

std::optional<SessionChannel> ChannelNamed(std::string_view name) {
  for (const auto& entry : kChannelNames) {
    if (entry.name == name) return entry.channel;
  }
  return std::nullopt;
}

bool IsControl(unsigned char byte) {
  return byte < 0x20 || byte == 0x7F;
}

// Works byte by byte: a line feed becomes \x0a and a backslash is doubled, while bytes from 0x80
// up pass unchanged, whatever their character set.
std::string Escaped(std::string_view text) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (IsControl(byte)) {
      out += "\\x";
      out.push_back(kDigits[byte >> 4]);
      out.push_back(kDigits[byte & 0x0F]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Reverses Escaped, and gives nothing for a lone backslash or an unknown escape rather than
// guessing at the text.
std::optional<std::string> Unescaped(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    if (text.front() != '\\') {
      out.push_back(text.front());
      text.remove_prefix(1);
    } else if (text.substr(0, 2) == "\\\\") {
      out.push_back('\\');
      text.remove_prefix(2);
    } else if (text.size() >= 4 && text[1] == 'x') {
      unsigned byte = 0;
      const auto [end, failure] = std::from_chars(text.data() + 2, text.data() + 4, byte, 16);
      // Both digits must be used up: for "\x4g" the conversion succeeds but stops after the 4, and
      // the end check refuses it.
      if (failure != std::errc() || end != text.data() + 4) return std::nullopt;
      out.push_back(static_cast<char>(byte));
      text.remove_prefix(4);
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// The whole text must be the number: blanks, a plus sign, trailing characters and values too large
// for the type are all refused. A minus sign passes only for signed types.
template <typename Number>
std::optional<Number> WholeNumber(std::string_view text) {
  Number value{};
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || failure != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// The value of the first line "key=..." in the text.
std::optional<std::string_view> ValueOf(std::string_view text, std::string_view key) {
  while (!text.empty()) {
    const auto line_end = text.find('\n');
    std::string_view line = text.substr(0, line_end);
    // Accepts lines ending in CR LF. No data is lost, since a carriage return within an escaped
    // value is written as \x0d.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The '=' must follow the key directly; otherwise "process" would also match the line
    // "process_start=1234567", which has '_' there.
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=') {
      return line.substr(key.size() + 1);
    }
    if (line_end == std::string_view::npos) break;
    text.remove_prefix(line_end + 1);
  }
  return std::nullopt;
}

}  // namespace

fs::path NodeWorkFolder(const fs::path& system_directory, int node) {
  return system_directory / kNodeFoldersDirectory / std::to_string(node);
}

std::string FormatOnlineRecord(const OnlineRecord& record) {
  std::string text;
  const auto add = [&text](std::string_view key, std::string_view value) {
    text.append(key).append("=").append(value).append("\n");
  };
  add(kUserKey, Escaped(record.user));
  add(kSinceKey, Escaped(record.since));
  add(kProcessKey, std::to_string(record.process));
  add(kProcessStartKey, std::to_string(record.process_start));
  // The channel comes last: a record cut short has none, and is no record.
  if (!record.from.empty()) add(kFromKey, Escaped(record.from));
  add(kChannelKey, NameOf(record.channel));
  if (!record.way.empty()) add(kWayKey, Escaped(record.way));
  return text;
}

std::optional<OnlineRecord> ParseOnlineRecord(std::string_view text) {
  const auto user = ValueOf(text, kUserKey);
  const auto since = ValueOf(text, kSinceKey);
  const auto process = ValueOf(text, kProcessKey);
  const auto channel = ValueOf(text, kChannelKey);
  // These four are required. The views point into the caller's text, and the values are copied
  // only when they are converted below.
  if (!user || !since || !process || !channel) return std::nullopt;

  OnlineRecord record;
  const auto name = Unescaped(*user);
  const auto when = Unescaped(*since);
  const auto number = WholeNumber<pid_t>(*process);
  const auto how = ChannelNamed(*channel);
  // A signed process number can parse as negative, and zero or less names no single process, so
  // both are refused here.
  if (!name || name->empty() || !when || when->empty() || !number || *number <= 0 || !how) {
    return std::nullopt;
  }
  record.user = *name;
  record.since = *when;
  record.process = *number;
  record.channel = *how;
  if (const auto way = ValueOf(text, kWayKey)) {
    const auto shown = Unescaped(*way);
    if (!shown) return std::nullopt;
    record.way = *shown;
  }
  // A record without this line keeps the start time 0, meaning not known, but a line with a bad
  // number refuses the record.
  if (const auto start = ValueOf(text, kProcessStartKey)) {
    const auto ticks = WholeNumber<std::uint64_t>(*start);
    if (!ticks) return std::nullopt;
    record.process_start = *ticks;
  }
  if (const auto from = ValueOf(text, kFromKey)) {
    const auto address = Unescaped(*from);
    if (!address) return std::nullopt;
    record.from = *address;
  }
  return record;
}

std::optional<OnlineRecord> ReadOnlineRecordFile(const fs::path& file) {
  const int fd = OpenRegularFile(file, O_RDONLY);
  if (fd < 0) return std::nullopt;
  std::array<char, kLongestRecord> buffer{};
  const std::size_t size = ReadFull(fd, buffer.data(), buffer.size());
  close(fd);
  // A full buffer means the file may go on beyond it, so the longest accepted record is 4095
  // bytes; parsing a cut text could yield wrong values.
  if (size == buffer.size()) return std::nullopt;
  return ParseOnlineRecord(std::string_view(buffer.data(), size));
}

std::optional<OnlineRecord> ReadOnlineRecord(const fs::path& node_folder) {
  auto record = ReadOnlineRecordFile(node_folder / kOnlineRecordFile);
  // The start time tells the session's process from a later one with the same number; when it is
  // 0, the number alone decides.
  if (!record || !ProcessRuns(record->process, record->process_start)) return std::nullopt;
  return record;
}

}  // namespace kestovar::board
