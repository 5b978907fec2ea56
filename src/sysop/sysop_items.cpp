// The seven modules of the sysop screen: text viewer, directory viewer, download, upload, a host
// menu function, a PEX run, and the time and kilobyte adjustment.
#include "sysop/sysop_items.h"

#include <algorithm>
#include <cstdlib>

#include "console/colour_print.h"
#include "host/bytes.h"
#include "host/format.h"
#include "sysop/menu_catalogue.h"
#include "sysop/time_and_kb.h"
#include "viewer/directory_listing.h"
#include "viewer/text_viewer.h"

namespace kestovar {

namespace {

constexpr int kLineLength = 70;
constexpr int kNumberLength = 2;
constexpr int kPathMode = 2;
constexpr int kPlainMode = 0;
constexpr int kNumberMode = 3;
constexpr std::uint8_t kInputModeBeforeInput = 3;

constexpr int kDownloadFunction = 32;
constexpr int kUploadFunction = 33;
constexpr int kRunPexFunction = 60;
constexpr std::uint32_t kExecutingPause = 500;

constexpr std::string_view kNothingEntered = "\n\n@X0FN@X07othing @X0FE@X07ntered !";
constexpr std::string_view kDataLinePrompt = "@X0FE@X07nter the @X0FD@X07ata @X0FL@X07ine :\n";

bool IsOn(std::uint8_t flag) {
  return flag != 0;
}

// Writes the two log lines of a module: its name with the version, then the details.
void LogModule(Host& host, const std::string& module_line, const std::string& detail) {
  host.HostLog(0, module_line);
  host.HostLog(0, detail);
}

// The host's upload directory: the text at 12Ch of its configuration record, up to its zero byte
// and never past the record's end.
std::string HostUploadDirectory(Host& host) {
  const std::span<std::uint8_t> record = host.HostConfig();
  if (record.size() <= host_config::kUploadDirectory) return {};
  const auto text = record.subspan(host_config::kUploadDirectory);
  const auto end = std::find(text.begin(), text.end(), std::uint8_t{0});
  return std::string(text.begin(), end);
}

// Item 1: a text file, viewed when it exists; a missing one is logged.
AfterItem ViewTextItem(Module& module) {
  const std::string name = AskLine(module, "@X0FE@X07nter a @X0FP@X07ath and @X0FF@X07ilename :\n",
                                   kLineLength, kPathMode);
  if (name.empty()) {
    PrintColored(module.host, kNothingEntered);
  } else if (!module.host.FileExists(name)) {
    LogModule(module.host, Format("Kestovar %s - ASCII Text File Viewer module", kVersion),
              Format("Kestovar : %s was not found!", name.c_str()));
    PrintColored(module.host, "\n\n@X0FF@X07ile does not @X0FE@X07xist !");
  } else {
    ViewTextFile(module, name);
  }
  return AfterItem::kWait;
}

// Item 2: a directory listing, of the directory as typed.
AfterItem ViewDirectoryItem(Module& module) {
  const std::string dir =
      AskLine(module, "@X0FE@X07nter a @X0FD@X07irectory to view  :\n", kLineLength, kPathMode);
  if (dir.empty()) {
    PrintColored(module.host, kNothingEntered);
  } else {
    ViewDirectory(module, dir);
  }
  return AfterItem::kWait;
}

// Item 3: the host's download function.
AfterItem DownloadItem(Module& module) {
  module.host.HostMenuFunction(kDownloadFunction, "/N /A");
  return AfterItem::kWait;
}

// Item 4: the host's upload function, to the typed directory or the host's own.
AfterItem UploadItem(Module& module) {
  std::string request = AskLine(module, "@X0FE@X07nter the @X0FD@X07irectory to @X0FU@X07pload :\n",
                                kLineLength, kPathMode);
  if (request.empty()) {
    PrintColored(module.host, "\n\n@X0FU@X07ploading to @X0FS@X07tandard @X0FD@X07irectory !");
    request = HostUploadDirectory(module.host);
  }
  if (!IsOn(module.config.AskUploadDescription)) request += " /D";
  module.host.HostMenuFunction(kUploadFunction, request);
  return AfterItem::kWait;
}

// Logs and requests host menu function `number` with `data`.
void PerformMenuFunction(Module& module, int number, const std::string& data) {
  const std::string name(module.catalogue.Name(number));
  LogModule(
      module.host, Format("Kestovar %s - Preform MenuFunction module", kVersion),
      Format("Kestovar : Executing #%i - %s (Data : %s)", number, name.c_str(), data.c_str()));
  module.host.HostMenuFunction(number, data);
}

// Item 5 with the catalogue: pick, data line, the "Executing" line, a pause, the request.
AfterItem PickedFunctionItem(Module& module) {
  const int number = PickMenuFunction(module);
  if (number == kPickCancelled) return AfterItem::kSkipWait;
  Host& host = module.host;
  host.HostGotoXY(1, module.config.MFDataLineLine);
  const std::string data = AskLine(module, kDataLinePrompt, kLineLength, kPlainMode);
  ClearDisplay(host);
  PrintColored(host, "@X0FE@X07xecuting #@X0F");
  host.HostPrint(Format("%i", number));
  PrintColored(host, "@X07 - @X0F");
  host.HostPrint(module.catalogue.Name(number));
  PrintColored(host, "@X07 !\n\n");
  host.HostDelay(kExecutingPause);
  PerformMenuFunction(module, number, data);
  return AfterItem::kWait;
}

// Item 5 with a typed number: number, data line, the request.
AfterItem TypedFunctionItem(Module& module) {
  const std::string typed = AskLine(module, "@X0FE@X07nter the @X0FM@X07enu @X0FF@X07unction :\n",
                                    kNumberLength, kNumberMode);
  if (typed.empty()) {
    PrintColored(module.host, kNothingEntered);
    return AfterItem::kWait;
  }
  const int number = std::atoi(typed.c_str());
  const std::string data =
      AskLine(module, std::string("\n\n").append(kDataLinePrompt), kLineLength, kPlainMode);
  PerformMenuFunction(module, number, data);
  return AfterItem::kWait;
}

// Item 5: any host menu function, picked from the catalogue or typed.
AfterItem MenuFunctionItem(Module& module) {
  return IsOn(module.config.ShowMenuFunctionMenu) ? PickedFunctionItem(module)
                                                  : TypedFunctionItem(module);
}

// Item 6: another PEX, run with a data line.
AfterItem RunPexItem(Module& module) {
  const std::string name =
      AskLine(module, "@X0FE@X07nter the @X0FP@X07EX @X0FF@X07ile :\n", kLineLength, kPlainMode);
  if (name.empty()) {
    PrintColored(module.host, kNothingEntered);
    return AfterItem::kWait;
  }
  std::string request = name + " ";
  request += AskLine(module, std::string("\n\n").append(kDataLinePrompt), kLineLength, kPlainMode);
  LogModule(module.host, Format("Kestovar %s - Run a PEX File module", kVersion),
            Format("Kestovar : Executing '%s'", request.c_str()));
  module.host.HostMenuFunction(kRunPexFunction, request);
  return AfterItem::kWait;
}

// Item 7: the caller's time and kilobytes.
AfterItem AdjustItem(Module& module) {
  AdjustTimeAndKb(module);
  return AfterItem::kWait;
}

using ItemModule = AfterItem (*)(Module&);
constexpr ItemModule kItemModules[] = {ViewTextItem, ViewDirectoryItem, DownloadItem,
                                       UploadItem,   MenuFunctionItem,  RunPexItem,
                                       AdjustItem};

}  // namespace

void ClearPrompt(Module& module) {
  module.sysop.prompt.fill('\0');
}

std::string AskLine(Module& module, std::string_view prompt, int max_length, int mode) {
  PrintColored(module.host, prompt);
  module.host.HostInputMode(kInputModeBeforeInput);
  const std::string line = module.host.HostInput(max_length, mode);
  auto& buffer = module.sysop.prompt;
  const std::size_t kept = std::min(line.size(), buffer.size() - 1);
  std::copy_n(line.begin(), kept, buffer.begin());
  buffer[kept] = '\0';
  return std::string(buffer.begin(), std::find(buffer.begin(), buffer.end(), '\0'));
}

AfterItem RunSysopItem(Module& module, int item) {
  if (item < 1 || item > static_cast<int>(std::size(kItemModules))) return AfterItem::kWait;
  return kItemModules[item - 1](module);
}

}  // namespace kestovar
