#include "board/node/menu_functions.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "board/charset/text.h"
#include "board/node/child_program.h"
#include "board/node/data_line.h"
#include "board/node/node.h"
#include "board/node/text_screen.h"
#include "board/pc/file_copy.h"
#include "host/bytes.h"
#include "host/format.h"

namespace kestovar::board {
namespace {

namespace fs = std::filesystem;

constexpr int kBarLength = 40;
// How long the result of a copy stays on the screen before the module goes on.
constexpr auto kResultPause = std::chrono::milliseconds(1500);

std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::istringstream in{std::string(text)};
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// A plain file name: no directory part, nothing that climbs out of its folder.
bool IsPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string_view::npos;
}

// The entry of `directory` called `name`, matched exactly first and then case-insensitively.
std::optional<fs::path> FindInDirectory(const fs::path& directory, std::string_view name) {
  if (!IsPlainName(name)) return std::nullopt;
  std::error_code error;
  if (fs::exists(directory / name, error)) return directory / name;
  for (const auto& entry : fs::directory_iterator(directory, error)) {
    if (EqualsNoCase(entry.path().filename().string(), name)) return entry.path();
  }
  return std::nullopt;
}

// PC bytes typed by the sysop as a Linux path (UTF-8).
std::string TypedPath(std::string_view typed) {
  return Cp437ToUtf8(typed);
}

// A Linux name shown on the PC screen: unmapped characters and control bytes become '?'.
std::string ShownName(const std::string& name) {
  std::string shown = Utf8ToCp437(name).value_or(name);
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  }
  return shown;
}

void Say(Node& node, std::string_view text) {
  node.Show(text);
}

// A line break, then the texts (kept apart: joining them trips a false warning of g++ 12).
void SayLine(Node& node, std::string_view first, std::string_view second = {}) {
  node.Show("\n");
  node.Show(first);
  node.Show(second);
}

// Runs a program in this terminal and waits for it. The terminal is handed over in its ordinary
// mode, with the program's process group in its foreground, and taken back afterwards. Returns
// the exit status, or -1 when it could not be started; when a signal stopped the session
// meanwhile, the program has been stopped too and the session stops here.
int RunProgram(Node& node, const std::vector<std::string>& argv, std::string_view banner = {}) {
  node.CheckStop();
  node.Render();
  node.console().Suspend();
  if (!banner.empty()) node.console().Write(banner);
  const int status = RunChildProgram({argv, node.console().TerminalFd(), node.stop_flag()});
  node.console().Resume();
  node.InvalidateTerminal();
  node.CheckStop();
  node.Render();
  return status;
}

// Draws "NAME  [#####.....]  n%" on the current line of the screen model.
void DrawProgress(Node& node, std::uint64_t done, std::uint64_t total) {
  auto& screen = node.screen();
  const int row = screen.row();
  const int filled = total == 0 ? kBarLength : static_cast<int>(done * kBarLength / total);
  screen.GotoXY(30, row);
  screen.SetColor(0x0F);
  for (int i = 0; i < kBarLength; ++i) screen.PutGlyph(i < filled ? 0xDB : 0xB0);
  const auto percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
  screen.SetColor(0x07);
  screen.Write(Format(" %3d%%", percent));
  node.RenderIfDue();
}

// Copies one file with a progress bar, never over another file or itself (see file_copy.h).
// Where the copy went, or nullopt after saying and logging (under `what`) why there is none.
std::optional<fs::path> CopyWithProgress(Node& node, std::string_view what, const fs::path& from,
                                         const fs::path& to) {
  node.screen().SetColor(0x07);
  SayLine(node, ShownName(from.filename().string()).substr(0, 28));
  std::uint64_t serial = 0;
  const CopyResult result = CopyWithoutLoss(
      from, to,
      [&node](std::uint64_t done, std::uint64_t total) { DrawProgress(node, done, total); },
      serial);
  const std::string folder = to.parent_path().string();
  std::string why;
  switch (result.outcome) {
    case CopyOutcome::kCopied:
      if (result.target != to) {
        SayLine(node, "  copied as ", ShownName(result.target.filename().string()));
      }
      node.Render();
      return result.target;
    case CopyOutcome::kSameFile:
      SayLine(node, "  it is already in ", ShownName(folder) + "; not copied again.");
      node.Log(std::string(what) + ": " + from.string() + " is already in " + folder);
      return std::nullopt;
    case CopyOutcome::kCannotRead:
      why = " cannot be read";
      break;
    case CopyOutcome::kCannotWrite:
      why = " cannot be written in " + folder;
      break;
    case CopyOutcome::kFailed:
      why = " could not be copied to " + folder;
      break;
  }
  SayLine(node, "  it", ShownName(why) + ".");
  node.Log(std::string(what) + ": " + from.string() + why);
  return std::nullopt;
}

// ---------------------------------------------------------------- 5

}  // namespace

std::optional<fs::path> FindTextScreen(const fs::path& system_directory, std::string_view name) {
  auto file = FindInDirectory(system_directory, std::string(name) + ".ANS");
  if (!file) file = FindInDirectory(system_directory, std::string(name) + ".ASC");
  return file;
}

namespace {

int ShowTextScreen(Node& node, std::string_view data) {
  const auto words = Words(data);
  if (words.empty()) return 0;
  const auto& name = words[0];
  const auto file = FindTextScreen(node.system_directory(), name);
  if (!file) {
    node.Log("Text screen " + name + " not found (.ANS or .ASC in the system directory)");
    return 0;
  }
  const auto bytes = ReadTextScreen(*file);
  if (!bytes) {
    node.Log("Text screen " + file->string() + " cannot be read");
    return 0;
  }
  node.Show(ShownPartOfScreen(*bytes));
  return 1;
}

// ---------------------------------------------------------------- 7

int RunShell(Node& node, std::string_view data) {
  std::vector<std::string> command;
  bool shell = false;
  for (const auto& word : Words(data)) {
    if (word.starts_with('*')) {
      // Options come glued together, as in *N*Q*X*!*C.
      shell = shell || word.find("*C") != std::string::npos || word.find("*c") != std::string::npos;
    } else {
      command.push_back(TypedPath(word));
    }
  }
  if (command.empty() && !shell) return 0;
  if (command.empty()) command = {node.shell()};
  const int status =
      RunProgram(node, command, shell ? "Kestovar: type exit to come back to the board.\r\n" : "");
  if (status < 0) {
    node.Log("Cannot start " + command[0]);
    Say(node, "\n\nCannot start " + ShownName(command[0]) + ".\n");
    return 0;
  }
  return 1;
}

// ---------------------------------------------------------------- 32

int Download(Node& node, std::string_view data) {
  auto names = DownloadNames(data);
  if (names.empty()) {
    Say(node, "\n\nFiles to download (blank between names): ");
    names = Words(node.ReadLine(70, false));
    if (names.empty()) return 0;
  }
  const fs::path folder = node.system_directory() / node.settings().download_directory /
                          ("node" + std::to_string(node.HostNodeNumber()));
  std::error_code error;
  fs::create_directories(folder, error);
  int copied = 0;
  for (const auto& name : names) {
    const auto from = node.files().Resolve(name);
    if (!from || !fs::is_regular_file(*from, error)) {
      SayLine(node, name, ": no such file.");
      node.Log("Download: " + name + " not found");
      continue;
    }
    const auto copied_to = CopyWithProgress(node, "Download", *from, folder / from->filename());
    if (!copied_to) continue;
    const auto size = fs::file_size(*copied_to, error);
    auto record = node.HostUser();
    const auto kilobytes = static_cast<std::int32_t>((size + 1023) / 1024);
    PutInt32(record, user_record::kKilobytesDownloaded,
             GetInt32(record, user_record::kKilobytesDownloaded) + kilobytes);
    node.Log("Download: " + from->string() + " to " + copied_to->string());
    ++copied;
  }
  Say(node, Format("\n\n%d file(s) copied to ", copied) + ShownName(folder.string()) + "\n");
  node.SaveUser();
  node.Pause(kResultPause);
  return copied > 0 ? 1 : 0;
}

// ---------------------------------------------------------------- 33

void AddDescription(const fs::path& directory, const std::string& name,
                    const std::string& description) {
  std::ofstream list(directory / "FILES.BBS", std::ios::binary | std::ios::app);
  std::string line = name;
  if (line.size() < 12) line.resize(12, ' ');
  list << line << ' ' << description << "\r\n";
}

int Upload(Node& node, std::string_view data) {
  const auto [target, describe] = ParseUploadLine(data);
  const auto directory = target.empty() ? std::nullopt : node.files().Resolve(target);
  if (!directory) {
    Say(node, "\n\nNo upload directory.\n");
    return 0;
  }
  std::error_code error;
  fs::create_directories(*directory, error);
  int copied = 0;
  while (true) {
    Say(node, "\n\nLocal file to upload (Enter alone ends): ");
    const auto typed = node.ReadLine(70, false);
    if (typed.empty()) break;
    const fs::path from = TypedPath(typed);
    if (!fs::is_regular_file(from, error)) {
      SayLine(node, typed, ": no such file.");
      node.Log("Upload: " + from.string() + " not found");
      continue;
    }
    const auto copied_to = CopyWithProgress(node, "Upload", from, *directory / from.filename());
    if (!copied_to) continue;
    if (describe) {
      Say(node, "\nDescription: ");
      AddDescription(*directory, copied_to->filename().string(), node.ReadLine(45, false));
    }
    node.Log("Upload: " + from.string() + " to " + copied_to->string());
    ++copied;
  }
  return copied > 0 ? 1 : 0;
}

// ---------------------------------------------------------------- 60

int RunPex(Node& node, std::string_view data) {
  auto words = Words(data);
  if (words.empty()) return 0;
  const std::string name = words[0];
  words.erase(words.begin());
  if (EqualsNoCase(name, "KESTOVAR")) {
    node.RunModule(words);
    return 1;
  }
  std::optional<fs::path> program;
  if (const auto folder = FindInDirectory(node.system_directory(), "pex")) {
    program = FindInDirectory(*folder, name);
    if (!program && IsPlainName(name)) {
      std::error_code error;
      for (const auto& entry : fs::directory_iterator(*folder, error)) {
        if (EqualsNoCase(entry.path().stem().string(), name)) program = entry.path();
      }
    }
  }
  if (!program || access(program->c_str(), X_OK) != 0) {
    node.Log("Run a module: " + name + " is not in the pex folder");
    Say(node, "\n\nThere is no program " + name + " in the pex folder.\n");
    return 0;
  }
  std::vector<std::string> argv{program->string()};
  for (const auto& word : words) argv.push_back(TypedPath(word));
  const int status = RunProgram(node, argv);
  if (status != 0) {
    node.Log(Format("Run a module: %s ended with status %d", program->c_str(), status));
    Say(node, Format("\n\n%s ended with status %d.\n", name.c_str(), status));
    return 0;
  }
  return 1;
}

int NoSuchFunction(Node& node, int number) {
  node.Log(Format("Menu function %d is not on this board", number));
  Say(node, Format("\n\nThis board has no menu function %d.\n", number));
  return 0;
}

}  // namespace

int RunMenuFunction(Node& node, int number, std::string_view data) {
  switch (number) {
    case 5:
      return ShowTextScreen(node, data);
    case 7:
      return RunShell(node, data);
    case 32:
      return Download(node, data);
    case 33:
      return Upload(node, data);
    case 60:
      return RunPex(node, data);
    default:
      return NoSuchFunction(node, number);
  }
}

}  // namespace kestovar::board
