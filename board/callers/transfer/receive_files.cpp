#include "board/callers/transfer/receive_files.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <system_error>

#include "board/callers/transfer/child_process.h"
#include "board/callers/transfer/program_messages.h"
#include "board/callers/transfer/progress_meter.h"
#include "board/callers/transfer/transfer_relay.h"
#include "board/charset/cp437.h"
#include "board/charset/utf8.h"
#include "board/platform/file_copy.h"

namespace kestovar::board {
namespace {

std::string PcBytes(std::string_view linux_name) {
  const auto points = DecodeUtf8(linux_name);
  if (!points) return std::string(linux_name);
  std::string pc;
  for (const char32_t point : *points) {
    const auto byte = UnicodeToCp437(point);
    pc.push_back(byte ? static_cast<char>(*byte) : '_');
  }
  return pc;
}

// The Linux name a PC name is kept under: its glyphs in UTF-8.
std::string LinuxName(std::string_view pc_name) {
  std::string name;
  for (const char c : pc_name) AppendUtf8(name, Cp437ToUnicode(static_cast<std::uint8_t>(c)));
  return name;
}

// The longest Linux name kept: the copy's temporary name beside it, and a clash's "-n", still
// fit the file system's 255 bytes.
constexpr std::size_t kLongestKeptName = 220;

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9 name a device on a PC, whatever their extension: such a
// file could not be opened there, nor named again by a caller.
bool IsDosDeviceName(std::string_view pc_name) {
  std::string stem(pc_name.substr(0, pc_name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
         stem[3] >= '1' && stem[3] <= '9';
}

void EmptyFolder(const std::filesystem::path& folder) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    std::filesystem::remove_all(entry.path(), ignored);
  }
}

std::uint64_t FreeBytes(const std::filesystem::path& folder) {
  struct statvfs info {};
  if (statvfs(folder.c_str(), &info) != 0) return 0;
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

std::uint64_t RoomIn(const std::filesystem::path& folder, std::uint64_t floor) {
  const std::uint64_t free = FreeBytes(folder);
  return free > floor ? free - floor : 0;
}

}  // namespace

FileOutcome KeepReceivedFile(const std::filesystem::directory_entry& entry,
                             const ReceiveRequest& request, std::uint64_t& serial) {
  const std::filesystem::path& target_directory = request.target_directory;
  FileOutcome outcome;
  outcome.path = entry.path();
  const std::string linux_name = entry.path().filename().string();
  outcome.pc_name = ReceivedPcName(linux_name, outcome.reason);
  if (outcome.pc_name.empty()) return outcome;
  struct stat info;
  if (lstat(entry.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    outcome.reason = "not a plain file";
    return outcome;
  }
  if (info.st_size == 0) {
    outcome.reason = "an empty file";
    return outcome;
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > request.file_limit) {
    outcome.reason = "larger than a file may be";
    return outcome;
  }
  if (size > RoomIn(target_directory, request.free_floor)) {
    outcome.reason = "no room for it on the board";
    return outcome;
  }
  if (request.may_keep && !request.may_keep(size)) {
    outcome.reason = "more than the upload kilobytes left today";
    return outcome;
  }
  const CopyResult copied = CopyWithoutLoss(
      entry.path(), target_directory / LinuxName(outcome.pc_name),
      [](std::uint64_t, std::uint64_t) {}, serial);
  if (copied.outcome != CopyOutcome::kCopied) {
    outcome.reason = "could not be written into the upload directory";
    return outcome;
  }
  outcome.done = true;
  outcome.path = copied.target;
  outcome.pc_name = PcBytes(copied.target.filename().string());
  outcome.bytes = copied.size;
  return outcome;
}

std::uint64_t UploadRoom(const ReceiveRequest& request) {
  std::error_code failed;
  std::filesystem::create_directories(request.call_folder, failed);
  return std::min(RoomIn(request.call_folder, request.free_floor),
                  RoomIn(request.target_directory, request.free_floor));
}

std::string ReceivedPcName(std::string_view linux_name, std::string& reason) {
  std::string pc = PcBytes(linux_name);
  if (pc.empty()) {
    reason = "no name";
  } else if (pc.front() == '.') {
    reason = "a hidden name";
  } else if (pc.find_first_of("/\\:") != std::string::npos) {
    reason = "a name with a path";
  } else if (std::any_of(pc.begin(), pc.end(), [](char c) {
               const auto byte = static_cast<std::uint8_t>(c);
               return byte < 0x20 || byte == 0x7f;
             })) {
    reason = "a name with control characters";
  } else if (IsDosDeviceName(pc)) {
    reason = "a DOS device name";
  } else if (LinuxName(pc).size() > kLongestKeptName) {
    reason = "a name longer than " + std::to_string(kLongestKeptName) + " characters";
  } else {
    return pc;
  }
  return {};
}

TransferResult ReceiveFiles(CallerConnection& connection, const ReceiveRequest& request,
                            const TransferHooks& hooks) {
  TransferResult result;
  std::error_code failed;
  std::filesystem::create_directories(request.call_folder, failed);
  EmptyFolder(request.call_folder);
  // A file that grows past the limit stops the program (SIGXFSZ). The limit is one byte past the
  // largest file taken, so that a file cut there is told from a whole one by its size.
  const std::uint64_t most = std::min(request.file_limit, UploadRoom(request));
  const ResourceLimit file_size{
      RLIMIT_FSIZE, most >= RLIM_INFINITY - 1 ? RLIM_INFINITY : static_cast<rlim_t>(most + 1)};
  auto child = ChildProcess::Start(TalkativeCommand(request.command), request.call_folder,
                                   result.error, std::nullopt, {file_size});
  if (!child) return result;

  // The files the program reported whole, by name: after a failure only these are kept.
  std::string current;
  std::uint64_t current_bytes = 0;
  std::uint64_t current_size = 0;  // as the caller's program announced it
  std::vector<std::string> announced;
  std::set<std::string> whole;
  ProgramMessages messages({hooks.log,
                            [&](std::string_view name) {
                              current = name;
                              current_bytes = current_size = 0;
                              announced.push_back(current);
                            },
                            [&](std::uint64_t bytes, std::uint64_t size) {
                              current_bytes = bytes;
                              current_size = size;
                              if (bytes == size) whole.insert(current);
                            }});
  ProgressMeter meter(hooks);
  const RelayOutcome relayed =
      RelayTransfer(connection, *child,
                    {[&](std::string_view bytes) { messages.Take(bytes); },
                     [&](std::uint64_t, std::uint64_t from_caller) {
                       meter.Report(current, current_bytes, current_size, from_caller, 0);
                     },
                     hooks.stop, hooks.typed_ahead});
  messages.Finish();
  meter.Report(current, current_bytes, current_size, relayed.from_caller, 0, true);
  result.caller_dropped = relayed.caller_dropped;

  // Each file under the name it arrived with, so that the files come in the order the caller's
  // program sent them (the folder lists them in its own order); files never announced go last.
  std::vector<std::pair<std::string, FileOutcome>> received;
  std::uint64_t serial = 0;
  std::set<std::string> arrived;
  for (const auto& entry : std::filesystem::directory_iterator(request.call_folder, failed)) {
    const std::string name = entry.path().filename().string();
    arrived.insert(name);
    FileOutcome outcome;
    if (relayed.exited_cleanly || whole.contains(name)) {
      outcome = KeepReceivedFile(entry, request, serial);
    } else {
      outcome.path = entry.path();
      outcome.reason = relayed.caller_dropped     ? "the caller dropped"
                       : relayed.caller_cancelled ? "cancelled by the caller"
                                                  : "the transfer failed";
    }
    received.emplace_back(name, std::move(outcome));
  }
  // A name the program itself refused (a path, a hidden name) never reached the folder.
  for (const auto& name : announced) {
    if (arrived.contains(name)) continue;
    received.emplace_back(
        name, FileOutcome{{}, PcBytes(name), false, 0, "refused by the receiving program", 0});
  }
  const auto sent_at = [&](const std::string& name) {
    return std::find(announced.begin(), announced.end(), name) - announced.begin();
  };
  std::stable_sort(received.begin(), received.end(), [&](const auto& left, const auto& right) {
    return sent_at(left.first) < sent_at(right.first);
  });
  for (auto& [name, outcome] : received) result.files.push_back(std::move(outcome));
  EmptyFolder(request.call_folder);
  return result;
}

}  // namespace kestovar::board
