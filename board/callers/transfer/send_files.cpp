#include "board/callers/transfer/send_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "board/callers/transfer/child_process.h"
#include "board/callers/transfer/program_messages.h"
#include "board/callers/transfer/progress_meter.h"
#include "board/callers/transfer/transfer_relay.h"

namespace kestovar::board {
namespace {

// The files that can go: readable regular files that fit in the kilobytes left, in order.
// Their indexes in `result.files`; the others get their reason there.
std::vector<std::size_t> FilesToSend(const SendRequest& request, TransferResult& result) {
  std::vector<std::size_t> going;
  std::int64_t left = request.kilobytes_left;
  for (const auto& file : request.files) {
    FileOutcome outcome{file, {}, false, 0, {}, 0};
    struct stat info;
    if (stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || access(file.c_str(), R_OK)) {
      outcome.reason = "not a file that can be read";
    } else if (DownloadKilobytes(static_cast<std::uint64_t>(info.st_size)) > left) {
      outcome.reason = "more than the kilobytes left";
    } else {
      left -= DownloadKilobytes(static_cast<std::uint64_t>(info.st_size));
      outcome.bytes = static_cast<std::uint64_t>(info.st_size);
      going.push_back(result.files.size());
    }
    result.files.push_back(std::move(outcome));
  }
  return going;
}

}  // namespace

std::int64_t DownloadKilobytes(std::uint64_t bytes) {
  return static_cast<std::int64_t>((bytes + 1023) / 1024);
}

TransferResult SendFiles(CallerConnection& connection, const SendRequest& request,
                         const TransferHooks& hooks) {
  TransferResult result;
  const std::vector<std::size_t> going = FilesToSend(request, result);
  if (going.empty()) return result;
  std::vector<std::string> words = TalkativeCommand(request.command);
  std::uint64_t total = 0;
  for (const std::size_t index : going) {
    // Absolute, so that no name can pass for an option.
    words.push_back(std::filesystem::absolute(result.files[index].path).string());
    total += result.files[index].bytes;
  }
  auto child = ChildProcess::Start(words, {}, result.error);
  if (!child) {
    for (const std::size_t index : going) result.files[index].reason = result.error;
    return result;
  }

  // The program names each file as it starts on it, in the order given. It starts on a file only
  // once the caller confirmed the one before; its other messages (a file "skipped" that arrived
  // whole) are not to be relied on.
  std::size_t current = 0;  // in `going`, one past the file being sent
  ProgramMessages messages({hooks.log, [&](std::string_view) { ++current; }, {}});
  ProgressMeter meter(hooks);
  auto report = [&](std::uint64_t relayed, bool now) {
    const std::size_t at = std::min(std::max<std::size_t>(current, 1), going.size()) - 1;
    const FileOutcome& file = result.files[going[at]];
    std::uint64_t before = 0;  // the sizes of the files before this one
    for (std::size_t i = 0; i < at; ++i) before += result.files[going[i]].bytes;
    const std::uint64_t done = std::min(relayed, total);
    const std::uint64_t in_file = std::min(done > before ? done - before : 0, file.bytes);
    meter.Report(file.path.filename().string(), in_file, file.bytes, done, total, now);
  };
  const RelayOutcome relayed =
      RelayTransfer(connection, *child,
                    {[&](std::string_view bytes) { messages.Take(bytes); },
                     [&](std::uint64_t to_caller, std::uint64_t) { report(to_caller, false); },
                     hooks.stop, hooks.typed_ahead});
  messages.Finish();
  report(relayed.to_caller, true);

  result.caller_dropped = relayed.caller_dropped;
  std::uint64_t before = 0;  // the sizes of the files before this one
  for (std::size_t i = 0; i < going.size(); ++i) {
    FileOutcome& file = result.files[going[i]];
    const std::uint64_t carried = relayed.to_caller > before ? relayed.to_caller - before : 0;
    file.relayed = std::min(carried, file.bytes);
    before += file.bytes;
    // A file the caller's program skipped (one it has already) ends the transfer cleanly with
    // next to nothing relayed: a file counts only when the bytes relayed cover it.
    file.done = (relayed.exited_cleanly || i + 1 < current) &&
                relayed.to_caller >= result.bytes_sent + file.bytes;
    if (file.done) {
      result.bytes_sent += file.bytes;
      file.relayed = file.bytes;
    } else {
      file.bytes = 0;
      file.reason = relayed.caller_dropped     ? "the caller dropped"
                    : relayed.caller_cancelled ? "cancelled by the caller"
                    : relayed.exited_cleanly   ? "skipped by the caller's program"
                                               : "the transfer failed";
    }
  }
  return result;
}

}  // namespace kestovar::board
