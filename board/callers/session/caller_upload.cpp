#include "board/callers/session/caller_upload.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "board/callers/connection/caller_connection.h"
#include "board/callers/session/caller_access.h"
#include "board/callers/session/caller_session.h"
#include "board/callers/session/transfer_screen.h"
#include "board/callers/transfer/receive_files.h"
#include "board/callers/transfer/send_files.h"
#include "board/charset/quoted.h"
#include "board/charset/text.h"
#include "board/functions/data_line.h"
#include "board/functions/menu_function_text.h"
#include "board/functions/upload.h"
#include "board/node/node.h"
#include "board/node/node_view.h"
#include "board/system/user_store.h"
#include "host/format.h"

namespace kestovar::board {
namespace {

namespace fs = std::filesystem;

// How long the caller has to choose a file and send it.
constexpr std::chrono::minutes kBrowserUploadWait{5};

// The upload directory the data line names (the standard one when it names none), when the
// caller may upload there; else said and logged.
std::optional<fs::path> UploadDirectory(NodeView& node, const std::string& typed) {
  const std::string directory = typed.empty() ? node.settings().upload_directory : typed;
  std::string refusal;
  auto real = CallerMayUploadTo(node.settings(), node.files(), directory, refusal);
  if (!real) {
    node.Log("Upload for a caller: \"" + ShownName(directory) + "\" refused: " + refusal);
    Say(node, "\n\n" + refusal + "\n");
  }
  return real;
}

std::int64_t KeptKilobytes(const TransferResult& result) {
  std::int64_t kilobytes = 0;
  for (const auto& file : result.files) {
    if (file.done) kilobytes += static_cast<std::int64_t>((file.bytes + 1023) / 1024);
  }
  return kilobytes;
}

// The receiving with the caller's limits: the level's kilobytes per file and the board's floor of
// free space. Nothing when no upload can be taken at all, said and logged before the transfer.
std::optional<ReceiveRequest> UploadRequest(NodeView& node, const fs::path& directory) {
  ReceiveRequest request{CallFolder(node.system_directory(), node.node_number()), directory,
                         node.settings().zmodem_receive};
  request.free_floor = static_cast<std::uint64_t>(node.settings().min_free_megabytes) << 20;
  const auto& per_file = node.settings().upload_file_kilobytes;
  if (const auto* limits = node.settings().Find(node.SecurityLevel())) {
    if (const auto found = per_file.find(limits->level); found != per_file.end())
      request.file_limit = static_cast<std::uint64_t>(found->second) * 1024;
  }
  const auto& per_day = node.settings().upload_day_kilobytes;
  const auto* limits = node.settings().Find(node.SecurityLevel());
  const auto day = limits ? per_day.find(limits->level) : per_day.end();
  UserStore* users = node.users();
  const std::string name = node.user_row().name;
  // Each file's kilobytes are taken from the user's day in the store, shared by the user's
  // nodes, before it is kept.
  const auto take = [users, name, most = day == per_day.end() ? 0 : day->second](
                        std::int64_t kilobytes, std::int64_t margin) {
    std::string error;
    return users != nullptr &&
           users->TakeUploadKilobytes(name, kilobytes, most - margin, LocalDay(), error);
  };
  if (day != per_day.end()) {
    request.may_keep = [take](std::uint64_t bytes) { return take(DownloadKilobytes(bytes), 0); };
  }
  std::string refusal;
  if (request.file_limit == 0) {
    refusal = "Your level may not upload files.";
  } else if (day != per_day.end() && !take(0, 1)) {  // not one kilobyte left today
    refusal = "Your uploads for today are used up.";
  } else if (UploadRoom(request) == 0) {
    refusal = "The board has no room for uploads just now.";
  } else {
    return request;
  }
  node.Log("Upload for a caller refused: " + refusal);
  Say(node, "\n\n" + refusal + "\n");
  return std::nullopt;
}

// The name a file is shown and logged under (PC bytes).
std::string NameOf(const FileOutcome& file) {
  return file.pc_name.empty() ? ShownName(file.path.filename().string()) : file.pc_name;
}

// One log line per file, before anything is shown: a caller who dropped ends the session at the
// next output.
using RateOf = std::function<double(const std::string&)>;

void LogFiles(NodeView& node, const TransferResult& result, const RateOf& rate_of) {
  for (const auto& file : result.files) {
    const std::string rate = RateText(rate_of(file.path.filename().string()));
    const auto bytes = static_cast<unsigned long long>(file.bytes);
    if (file.done) {
      node.Log("Upload received " + file.path.string() + Format(": %llu bytes, done, ", bytes) +
               rate);
    } else {
      node.Log("Upload received \"" + QuotedForTerminal(Cp437ToUtf8(NameOf(file))) +
               "\": 0 bytes, " + file.reason + ", " + rate);
    }
  }
}

// The caller's line for one file; the description asked for a file kept.
void Summarize(NodeView& node, const FileOutcome& file, const fs::path& directory,
               const RateOf& rate_of, bool describe) {
  const std::string name = ShownName(Cp437ToUtf8(NameOf(file)));
  if (!file.done) {
    SayLine(node, name, "  not kept: " + file.reason);
    return;
  }
  SayLine(node, name,
          Format("  %llu bytes received, ", static_cast<unsigned long long>(file.bytes)) +
              RateText(rate_of(file.path.filename().string())));
  if (!describe) return;
  Say(node, "\n  Description: ");
  AddFileDescription(directory, file.pc_name, node.ReadLine(kFileDescriptionLength, false));
}

// The summary after a transfer: one line per file, the descriptions asked for. A caller who
// hangs up meanwhile leaves the files kept all the same: each one not yet described gets its
// FILES.BBS line without a description.
int Report(NodeView& node, const TransferResult& result, const fs::path& directory,
           const RateOf& rate_of, bool describe) {
  LogFiles(node, result, rate_of);
  int kept = 0;
  for (const auto& file : result.files) kept += file.done ? 1 : 0;
  node.AddTransfers({0, 0, kept, KeptKilobytes(result)});
  std::size_t next = 0;  // the first file not yet summarized
  try {
    Say(node, "\f");
    for (; next < result.files.size(); ++next) {
      Summarize(node, result.files[next], directory, rate_of, describe);
    }
    if (result.files.empty()) SayLine(node, "No file was received.");
  } catch (const SessionStopped&) {
    for (; describe && next < result.files.size(); ++next) {
      if (result.files[next].done) AddFileDescription(directory, result.files[next].pc_name, "");
    }
    throw;
  }
  return kept > 0 ? 1 : 0;
}

// The most a browser may post: what the upload directory's disk has free, up to 2 GB.
std::uint64_t BrowserUploadLimit(const fs::path& directory) {
  constexpr std::uint64_t kCeiling = 2ULL << 30;
  std::error_code error;
  const auto space = fs::space(directory, error);
  return error ? 0 : std::min<std::uint64_t>(space.available, kCeiling);
}

// One file by the page's file picker, into the call's own folder first, then kept as a ZMODEM
// upload's files are.
int UploadInBrowser(NodeView& node, BrowserFiles& browser, const ReceiveRequest& request,
                    bool describe) {
  const fs::path& directory = request.target_directory;
  Say(node, "\n\nChoose the file to upload on the page, then Send (Esc cancels).\n");
  const fs::path folder = CallFolder(node.system_directory(), node.node_number());
  std::error_code error;
  fs::create_directories(folder, error);
  for (const auto& entry : fs::directory_iterator(folder, error)) fs::remove_all(entry, error);
  const std::function<bool()> stop = [&node] {
    const auto* flag = node.stop_flag();
    return flag != nullptr && *flag != 0;
  };
  const BrowserUpload upload = browser.Receive(
      folder, std::min({BrowserUploadLimit(directory), request.file_limit, UploadRoom(request)}),
      kBrowserUploadWait, stop);
  TransferResult result;
  double rate = 0;
  if (!upload.file.empty()) {
    std::uint64_t serial = 0;
    result.files.push_back(KeepReceivedFile(fs::directory_entry(upload.file), request, serial));
    rate = upload.seconds > 0 ? static_cast<double>(upload.bytes) / upload.seconds : 0;
  } else {
    node.Log("Upload for a caller: none from the browser: " + upload.reason);
  }
  for (const auto& entry : fs::directory_iterator(folder, error)) fs::remove_all(entry, error);
  return Report(
      node, result, directory, [rate](const std::string&) { return rate; }, describe);
}

}  // namespace

int CallerUpload(NodeView& node, std::string_view data) {
  auto* connection = TransferConnection(node, "Upload for a caller");
  if (connection == nullptr) return 0;
  const auto [typed, describe] = ParseUploadLine(data);
  const auto directory = UploadDirectory(node, typed);
  if (!directory) return 0;
  const auto request = UploadRequest(node, *directory);
  if (!request) return 0;
  if (BrowserFiles* browser = connection->browser_files()) {
    return UploadInBrowser(node, *browser, *request, describe);
  }
  Say(node, "\n\nReceiving by ZMODEM: start your program's upload now (five Ctrl-X cancel).\n");
  TransferScreen screen(node, "Receiving files by ZMODEM");
  const TransferResult result = ReceiveFiles(*connection, *request, screen.Hooks());
  screen.Release();
  if (!result.error.empty()) node.Log("Upload for a caller: " + result.error);
  return Report(
      node, result, *directory, [&screen](const std::string& name) { return screen.RateOf(name); },
      describe);
}

}  // namespace kestovar::board
