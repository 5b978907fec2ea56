#include "board/callers/session/caller_download.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "board/callers/connection/caller_connection.h"
#include "board/callers/session/caller_access.h"
#include "board/callers/session/transfer_screen.h"
#include "board/callers/transfer/send_files.h"
#include "board/functions/download.h"
#include "board/functions/menu_function_text.h"
#include "board/ini/ini_file.h"
#include "board/node/node_view.h"
#include "host/format.h"

namespace kestovar::board {
namespace {

namespace fs = std::filesystem;

// How long the browser has to ask for a file's link.
constexpr std::chrono::seconds kBrowserLinkWait{60};

// The caller's download kilobytes left today: the level's daily kilobytes less those downloaded.
std::int64_t KilobytesLeft(NodeView& node) {
  const auto* limits = node.settings().Find(node.SecurityLevel());
  const std::int64_t daily = limits ? limits->daily_kilobytes : 0;
  return daily - node.KilobytesDownloaded();
}

// True when `typed` names the directory viewer's listing (DirTempFile of KESTOVAR.INI): what the
// caller was just shown of a folder open to callers, which the viewer's D key sends from the
// node's work folder.
bool IsDirectoryListing(NodeView& node, std::string_view typed) {
  std::array<char, 64> value{};
  try {
    ReadIniValue(node.system_directory() / "KESTOVAR.INI", "DirTempFile", value);
  } catch (const IniFileUnreadable&) {
    return false;
  }
  const auto listing = value[0] == '\0' ? std::nullopt : node.files().Resolve(value.data());
  const auto named = node.files().Resolve(typed);
  std::error_code error;
  return listing && named && fs::is_regular_file(*named, error) &&
         fs::equivalent(*listing, *named, error);
}

// The real file `name` names, when the caller may have it; else said and logged.
std::optional<fs::path> MayHave(NodeView& node, const std::string& name) {
  std::string refusal;
  auto real = CallerMayReach(node.settings(), node.files(), name, CallerTarget::kFile, refusal);
  if (!real && IsDirectoryListing(node, name)) {
    std::error_code error;
    real = fs::canonical(*node.files().Resolve(name), error);
  }
  if (!real) {
    SayLine(node, ShownName(name) + ": ", refusal);
    node.Log("Download for a caller: \"" + ShownName(name) + "\" refused: " + refusal);
  }
  return real;
}

// The files named that the caller may have and that fit in the kilobytes left, in order; the
// others are said and logged.
std::vector<fs::path> FilesThatMayGo(NodeView& node, const std::vector<std::string>& names) {
  std::vector<fs::path> going;
  std::int64_t left = KilobytesLeft(node);
  for (const auto& name : names) {
    const auto real = MayHave(node, name);
    if (!real) continue;
    std::error_code error;
    const auto kilobytes = DownloadKilobytes(fs::file_size(*real, error));
    if (kilobytes > left) {
      const auto why = Format("%lld KB, more than the %lld KB left today; not sent.",
                              static_cast<long long>(kilobytes),
                              static_cast<long long>(std::max<std::int64_t>(left, 0)));
      SayLine(node, ShownName(real->filename().string()) + ": ", why);
      node.Log("Download for a caller: " + real->string() + " refused: " + why);
      continue;
    }
    left -= kilobytes;
    going.push_back(*real);
  }
  return going;
}

std::int64_t SentWhole(const TransferResult& result) {
  return std::count_if(result.files.begin(), result.files.end(),
                       [](const auto& file) { return file.done; });
}

// One log line per file, and the kilobytes of those sent counted (and returned), before anything
// is shown: a caller who dropped ends the session at the next output.
std::int64_t Account(NodeView& node, const TransferResult& result,
                     const std::function<double(const std::string&)>& rate_of) {
  std::int64_t kilobytes = 0;
  for (const auto& file : result.files) {
    const std::string rate = RateText(rate_of(file.path.filename().string()));
    if (file.done) kilobytes += DownloadKilobytes(file.bytes);
    node.Log("Download sent " + file.path.string() +
             Format(": %llu bytes, ", static_cast<unsigned long long>(file.bytes)) +
             (file.done ? "done" : file.reason) + ", " + rate);
  }
  node.AddDownloadedKilobytes(static_cast<std::int32_t>(kilobytes));
  node.SaveUser();
  node.AddTransfers({SentWhole(result), kilobytes, 0, 0});
  return kilobytes;
}

// One line per file for the caller.
void Summarize(NodeView& node, const TransferResult& result,
               const std::function<double(const std::string&)>& rate_of, std::int64_t kilobytes) {
  Say(node, "\f");
  for (const auto& file : result.files) {
    const std::string name = file.path.filename().string();
    if (file.done) {
      SayLine(node, ShownName(name),
              Format("  %llu bytes sent, ", static_cast<unsigned long long>(file.bytes)) +
                  RateText(rate_of(name)));
    } else {
      SayLine(node, ShownName(name), "  not sent: " + file.reason);
    }
  }
  Say(node, Format("\n\n%lld KB counted as downloaded today.", static_cast<long long>(kilobytes)));
}

// The files the browser's way: one link after another, each within a minute, none past today's
// kilobytes.
TransferResult SendToBrowser(NodeView& node, BrowserFiles& browser,
                             const std::vector<fs::path>& files,
                             std::map<std::string, double>& rates) {
  TransferResult result;
  std::int64_t left = KilobytesLeft(node);
  const std::function<bool()> stop = [&node] {
    const auto* flag = node.stop_flag();
    return flag != nullptr && *flag != 0;
  };
  for (const auto& file : files) {
    FileOutcome outcome;
    outcome.path = file;
    std::error_code error;
    const auto size = fs::file_size(file, error);
    if (!error && DownloadKilobytes(size) > left) {
      outcome.reason = "over today's download kilobytes";
      result.files.push_back(outcome);
      continue;
    }
    Say(node, "\n" + ShownName(file.filename().string()) + ": your browser saves it now.");
    const BrowserFileResult sent = browser.Send(file, kBrowserLinkWait, stop);
    outcome.done = sent.done;
    outcome.bytes = sent.bytes;
    outcome.reason = sent.reason;
    if (sent.done) left -= DownloadKilobytes(sent.bytes);
    result.bytes_sent += sent.bytes;
    rates[file.filename().string()] =
        sent.seconds > 0 ? static_cast<double>(sent.bytes) / sent.seconds : 0;
    result.files.push_back(outcome);
  }
  return result;
}

int DownloadInBrowser(NodeView& node, BrowserFiles& browser, const std::vector<fs::path>& files) {
  Say(node, Format("\n\nSending %zu file(s) to your browser, one link each.", files.size()));
  std::map<std::string, double> rates;
  const TransferResult result = SendToBrowser(node, browser, files, rates);
  const auto rate_of = [&rates](const std::string& name) {
    const auto found = rates.find(name);
    return found == rates.end() ? 0.0 : found->second;
  };
  const std::int64_t kilobytes = Account(node, result, rate_of);
  Summarize(node, result, rate_of, kilobytes);
  node.Pause(kDownloadResultPause);
  return result.bytes_sent > 0 ? 1 : 0;
}

}  // namespace

int CallerDownload(NodeView& node, std::string_view data) {
  auto* connection = TransferConnection(node, "Download for a caller");
  if (connection == nullptr) return 0;
  const auto names = NamesToDownload(node, data);
  if (names.empty()) return 0;
  const auto files = FilesThatMayGo(node, names);
  if (files.empty()) {
    node.Pause(kDownloadResultPause);  // the refusals stay a moment before a viewer comes back
    return 0;
  }
  if (BrowserFiles* browser = connection->browser_files()) {
    return DownloadInBrowser(node, *browser, files);
  }
  Say(node, Format("\n\nSending %zu file(s) by ZMODEM: start your program's download if it does "
                   "not start by itself (five Ctrl-X cancel).\n",
                   files.size()));
  TransferScreen screen(node, Format("Sending %zu file(s) by ZMODEM", files.size()));
  const TransferResult result = SendFiles(
      *connection, {files, KilobytesLeft(node), node.settings().zmodem_send}, screen.Hooks());
  screen.Release();
  if (!result.error.empty()) node.Log("Download for a caller: " + result.error);
  const auto rate_of = [&screen](const std::string& name) { return screen.RateOf(name); };
  const std::int64_t kilobytes = Account(node, result, rate_of);
  Summarize(node, result, rate_of, kilobytes);
  node.Pause(kDownloadResultPause);  // a viewer's D key goes back to the viewer at once
  return result.bytes_sent > 0 ? 1 : 0;
}

}  // namespace kestovar::board
