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
#include "board/online/online_record.h"
#include "host/format.h"

namespace kestovar::board {
namespace {

namespace fs = std::filesystem;

// How long the browser has to ask for a file's link.
constexpr std::chrono::seconds kBrowserLinkWait{60};

bool AtSysopLevel(NodeView& node) {
  return node.user_row().level >= node.settings().sysop_level;
}

// The level's download kilobytes a day.
std::int64_t DailyKilobytes(NodeView& node) {
  const auto* limits = node.settings().Find(node.SecurityLevel());
  return limits ? limits->daily_kilobytes : 0;
}

// The caller's download kilobytes left today: the level's daily kilobytes less those downloaded.
std::int64_t KilobytesLeft(NodeView& node) {
  return DailyKilobytes(node) - node.KilobytesDownloaded();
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
  // Only the node's own listing: a regular file itself (not a link) in the node's work folder.
  const auto own_folder =
      fs::canonical(NodeWorkFolder(node.system_directory(), node.node_number()), error);
  return listing && named && !error && fs::is_regular_file(fs::symlink_status(*named, error)) &&
         fs::equivalent(*listing, *named, error) &&
         fs::canonical(*named, error).parent_path() == own_folder;
}

// The real file `name` names, when the caller may have it; else said and logged.
std::optional<fs::path> MayHave(NodeView& node, const std::string& name) {
  std::string refusal;
  auto real = CallerMayReach(node.settings(), node.files(), name, CallerTarget::kFile,
                             AtSysopLevel(node), refusal);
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

// The files named that the caller may have and that fit in the kilobytes left, in order, their
// kilobytes taken from the day (`taken`) before anything is sent: the check and the taking are
// one transaction of the user store, so the user's nodes share one day. The others are said and
// logged.
std::vector<fs::path> FilesThatMayGo(NodeView& node, const std::vector<std::string>& names,
                                     std::int64_t& taken) {
  std::vector<fs::path> going;
  for (const auto& name : names) {
    const auto real = MayHave(node, name);
    if (!real) continue;
    std::error_code error;
    const auto kilobytes = DownloadKilobytes(fs::file_size(*real, error));
    if (!node.TakeDownloadKilobytes(kilobytes, DailyKilobytes(node))) {
      const auto why = Format(
          "%lld KB, more than the %lld KB left today; not sent.", static_cast<long long>(kilobytes),
          static_cast<long long>(std::max<std::int64_t>(KilobytesLeft(node), 0)));
      SayLine(node, ShownName(real->filename().string()) + ": ", why);
      node.Log("Download for a caller: " + real->string() + " refused: " + why);
      continue;
    }
    taken += kilobytes;
    going.push_back(*real);
  }
  return going;
}

std::int64_t SentWhole(const TransferResult& result) {
  return std::count_if(result.files.begin(), result.files.end(),
                       [](const auto& file) { return file.done; });
}

// The kilobytes of what went out to the caller: a file whose bytes all went out counts whole,
// even when the caller's program did not confirm it; one cut short or resumed, what went out.
std::int64_t KilobytesRelayed(const FileOutcome& file) {
  return DownloadKilobytes(file.done ? file.bytes : file.relayed);
}

// One log line per file, and the kilobytes taken but not relayed given back to the day, before
// anything is shown (a caller who dropped ends the session at the next output). Returns the
// kilobytes counted.
std::int64_t Account(NodeView& node, const TransferResult& result,
                     const std::function<double(const std::string&)>& rate_of, std::int64_t taken) {
  std::int64_t kilobytes = 0;
  for (const auto& file : result.files) {
    const std::string rate = RateText(rate_of(file.path.filename().string()));
    kilobytes += KilobytesRelayed(file);
    const auto shown = file.done ? file.bytes : file.relayed;
    node.Log("Download sent " + file.path.string() +
             Format(": %llu bytes, ", static_cast<unsigned long long>(shown)) +
             (file.done ? "done" : file.reason) + ", " + rate);
  }
  const std::int64_t back = std::max<std::int64_t>(taken - kilobytes, 0);
  node.AddDownloadedKilobytes(-static_cast<std::int32_t>(back));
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
  const std::function<bool()> stop = [&node] {
    const auto* flag = node.stop_flag();
    return flag != nullptr && *flag != 0;
  };
  for (const auto& file : files) {
    FileOutcome outcome;
    outcome.path = file;
    Say(node, "\n" + ShownName(file.filename().string()) + ": your browser saves it now.");
    const BrowserFileResult sent = browser.Send(file, kBrowserLinkWait, stop);
    outcome.done = sent.done;
    outcome.bytes = sent.bytes;
    outcome.reason = sent.reason;
    outcome.relayed = sent.bytes;
    result.bytes_sent += sent.bytes;
    rates[file.filename().string()] =
        sent.seconds > 0 ? static_cast<double>(sent.bytes) / sent.seconds : 0;
    result.files.push_back(outcome);
  }
  return result;
}

// The files' kilobytes (`taken`) are the day's already; what did not go out is given back.
int DownloadInBrowser(NodeView& node, BrowserFiles& browser, const std::vector<fs::path>& files,
                      std::int64_t taken) {
  Say(node, Format("\n\nSending %zu file(s) to your browser, one link each.", files.size()));
  std::map<std::string, double> rates;
  const TransferResult result = SendToBrowser(node, browser, files, rates);
  const auto rate_of = [&rates](const std::string& name) {
    const auto found = rates.find(name);
    return found == rates.end() ? 0.0 : found->second;
  };
  const std::int64_t kilobytes = Account(node, result, rate_of, taken);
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
  std::int64_t taken = 0;
  const auto files = FilesThatMayGo(node, names, taken);
  if (files.empty()) {
    node.Pause(kDownloadResultPause);  // the refusals stay a moment before a viewer comes back
    return 0;
  }
  if (BrowserFiles* browser = connection->browser_files()) {
    return DownloadInBrowser(node, *browser, files, taken);
  }
  Say(node, Format("\n\nSending %zu file(s) by ZMODEM: start your program's download if it does "
                   "not start by itself (five Ctrl-X cancel).\n",
                   files.size()));
  TransferScreen screen(node, Format("Sending %zu file(s) by ZMODEM", files.size()));
  // The kilobytes are the day's already: the sending checks no limit of its own.
  const TransferResult result =
      SendFiles(*connection, {files, taken, node.settings().zmodem_send}, screen.Hooks());
  screen.Release();
  if (!result.error.empty()) node.Log("Download for a caller: " + result.error);
  const auto rate_of = [&screen](const std::string& name) { return screen.RateOf(name); };
  const std::int64_t kilobytes = Account(node, result, rate_of, taken);
  Summarize(node, result, rate_of, kilobytes);
  node.Pause(kDownloadResultPause);  // a viewer's D key goes back to the viewer at once
  return result.bytes_sent > 0 ? 1 : 0;
}

}  // namespace kestovar::board
