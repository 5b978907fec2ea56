#include "board/callers/session/caller_functions.h"

#include <string>
#include <vector>

#include "board/callers/session/caller_access.h"
#include "board/callers/session/caller_areas.h"
#include "board/callers/session/caller_download.h"
#include "board/callers/session/caller_page.h"
#include "board/callers/session/caller_paths.h"
#include "board/callers/session/caller_upload.h"
#include "board/charset/text.h"
#include "board/functions/menu_function_text.h"
#include "board/functions/show_text_screen.h"
#include "board/node/node_view.h"
#include "board/online/node_table.h"
#include "board/online/node_table_text.h"

namespace kestovar::board {
namespace {

namespace fs = std::filesystem;

bool AtSysopLevel(NodeView& node) {
  return node.user_row().level >= node.settings().sysop_level;
}

// The longest path the module takes.
constexpr std::size_t kModulePathLimit = 79;

// The data line, else a path the caller types.
std::string PathFrom(NodeView& node, std::string_view data, const std::string& prompt) {
  if (!Trim(data, " ").empty()) return std::string(Trim(data, " "));
  Say(node, "\n\n" + std::string(prompt));
  return node.ReadLine(70, false);
}

void Refuse(NodeView& node, std::string_view typed, const std::string& refusal) {
  node.Log("Caller refused \"" + ShownName(std::string(typed)) + "\": " + refusal);
  Say(node, "\n\n" + refusal + "\n");
}

// The path the module is given for what the caller named, as the caller may be shown it: its
// DOS form on a caller drive, else the path as the caller gave it; nothing when it is too long.
std::optional<std::string> ModulePath(NodeView& node, const fs::path& real,
                                      std::string_view typed) {
  auto shown = CallerDosPath(node.settings(), node.node_number(), real)
                   .value_or(std::string(Trim(typed, " ")));
  if (shown.size() > kModulePathLimit) return std::nullopt;
  return shown;
}

// The caller's prompt for a path, with an example on the first caller drive.
std::string PathPrompt(NodeView& node, std::string_view what, std::string_view example) {
  const auto drives = CallerDrives(node.settings(), node.node_number());
  if (drives.empty()) return std::string(what) + ": ";
  std::string letters;
  for (const char letter : drives)
    letters += std::string(letters.empty() ? "" : " ") + letter + ":";
  return std::string(what) + " (such as " + drives.front() + ":" + std::string(example) +
         "; drives " + letters + "): ";
}

// What `typed` names, when the caller may reach it as `target`; else said and logged.
std::optional<fs::path> Reached(NodeView& node, const std::string& typed, CallerTarget target) {
  std::string refusal;
  auto real =
      CallerMayReach(node.settings(), node.files(), typed, target, AtSysopLevel(node), refusal);
  if (!real) Refuse(node, typed, refusal);
  return real;
}

// The module's full-screen tools place their text on the screen: a terminal without ANSI is told
// so, in one line, rather than sent what it would print as a jumble.
bool RefusedWithoutAnsi(NodeView& node, std::string_view tool) {
  if (!node.CallerIsTeletype()) return false;
  Say(node, "\n\n" + std::string(tool) + " needs an ANSI terminal.\n");
  return true;
}

// Runs the module's viewer `word` ("v" or "d") on a real path the caller may reach.
int View(NodeView& node, const fs::path& real, std::string_view typed, std::string_view word) {
  if (RefusedWithoutAnsi(node, word == "v" ? "The text viewer" : "The directory viewer")) return 0;
  const auto path = ModulePath(node, real, typed);
  if (!path) {
    Refuse(node, typed, "That path is too long.");
    return 0;
  }
  node.RunModule({std::string(word), *path});
  return 1;
}

int ReadTextFile(NodeView& node, std::string_view data) {
  const auto typed = PathFrom(node, data, PathPrompt(node, "File to read", "\\ABOUT.TXT"));
  const auto real = typed.empty() ? std::nullopt : Reached(node, typed, CallerTarget::kFile);
  return real ? View(node, *real, typed, "v") : 0;
}

int ListFolder(NodeView& node, std::string_view data) {
  const auto typed = PathFrom(node, data, PathPrompt(node, "Folder to list", "\\"));
  const auto real = typed.empty() ? std::nullopt : Reached(node, typed, CallerTarget::kFolder);
  return real ? View(node, *real, typed, "d") : 0;
}

int WhoIsOn(NodeView& node, std::string_view) {
  const auto table = FormatNodeTable(ReadNodeTable(node.system_directory(), node.settings().nodes));
  Say(node, "\f" + Utf8ToCp437(table).value_or(table));
  return 1;
}

int SysopScreen(NodeView& node, std::string_view) {
  if (node.user_row().level < node.settings().sysop_level) {
    node.Log("The sysop screen was refused: the caller is not at the sysop level");
    Say(node, "\n\nThe sysop screen is for the sysop only.\n");
    return 0;
  }
  if (RefusedWithoutAnsi(node, "The sysop screen")) return 0;
  node.RunModule({"run"});
  return 1;
}

int Goodbye(NodeView& node, std::string_view) {
  Say(node, "\f");
  ShowBoardScreen(node, kGoodbyeScreen);
  node.Render();
  throw CallerSaidGoodbye{};
}

constexpr MenuFunctionEntry kCallerFunctions[] = {
    {kReadTextFile, ReadTextFile}, {kListFolder, ListFolder},   {kListFileArea, CallerFileAreas},
    {kWhoIsOn, WhoIsOn},           {kSysopScreen, SysopScreen}, {kGoodbye, Goodbye},
    {kPageSysop, CallerPageSysop}, {32, CallerDownload},        {33, CallerUpload},
};

}  // namespace

std::span<const MenuFunctionEntry> CallerFunctions() {
  return kCallerFunctions;
}

}  // namespace kestovar::board
