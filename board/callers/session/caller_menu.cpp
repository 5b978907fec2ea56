#include "board/callers/session/caller_menu.h"

#include <cctype>
#include <chrono>
#include <string>

#include "board/callers/session/caller_functions.h"
#include "board/callers/session/caller_page.h"
#include "board/functions/menu_function_text.h"
#include "board/functions/show_text_screen.h"
#include "board/node/node_view.h"
#include "board/node/terminal_keys.h"
#include "host/format.h"

namespace kestovar::board {
namespace {

constexpr std::uint8_t kEscape = 0x1B;

constexpr CallerMenuItem kItems[] = {
    {'R', kReadTextFile, "Read a text file", false},
    {'D', kListFolder, "List a directory", false},
    {'F', kListFileArea, "File areas", false},
    {'L', 32, "Download files", false},
    {'U', 33, "Upload files", false},
    {'W', kWhoIsOn, "Who is on which node", false},
    {'C', kPageSysop, "Chat with the sysop (page)", false},
    {'S', kSysopScreen, "The sysop screen", true},
    {'G', kGoodbye, "Goodbye (log off)", false},
};

bool AtSysopLevel(const NodeView& node) {
  return node.user_row().level >= node.settings().sysop_level;
}

// The board's heading, then the sysop's own screen for the menu when there is one, then the
// items. A terminal without ANSI gets the same text without its colours.
void DrawMenu(NodeView& node) {
  Say(node, "\f\x1b[1;37;44m " + node.settings().board_name + " \x1b[0m\n\n");
  if (ShowBoardScreen(node, kCallerMenuScreen)) Say(node, "\x1b[0m\n");
  std::string text;
  for (const auto& item : kItems) {
    if (item.sysop_only && !AtSysopLevel(node)) continue;
    text += Format("  \x1b[1;33m%c\x1b[0m  %s\n", item.key, item.name);
  }
  const int left = node.TimeLeft();
  text += Format("\nTime left: %d minute%s.  Your choice: ", left, left == 1 ? "" : "s");
  Say(node, text);
}

// Waits for the caller's choice. What a hook showed meanwhile (the sysop screen, opened by a
// sysop at the node) went over the menu: the menu is drawn again once it is over, with the time
// left as the sysop may have changed it.
std::uint8_t WaitChoice(NodeView& node) {
  auto hook_calls = node.hook_calls();
  while (true) {
    if (const auto key = node.TakeCharacter()) return *key;
    if (node.hook_calls() != hook_calls) {
      hook_calls = node.hook_calls();
      DrawMenu(node);
    }
    node.Render();
    node.Pump(NodeView::kLongestWait);
  }
}

// A cursor key or another sequence the caller's terminal sends is no menu letter: it is read
// whole, to its final byte, however its bytes arrive (terminal_keys.h). True when it was a lone
// Escape, whose "[" or "O" may still come after the escape wait.
bool DropSequence(NodeView& node) {
  return ReadEscapeSequence([&](std::chrono::milliseconds wait) {
           return node.WaitCharacterWithin(wait);
         }) == TerminalKey::kEscape;
}

void DropSequenceTail(NodeView& node, std::uint8_t first) {
  ReadSequenceTail(first,
                   [&](std::chrono::milliseconds wait) { return node.WaitCharacterWithin(wait); });
}

// Waits for Enter once a function has shown its result.
void WaitForEnter(NodeView& node) {
  Say(node, "\n\nPress Enter for the menu.");
  while (node.WaitCharacter() != '\r') {
  }
}

}  // namespace

std::span<const CallerMenuItem> CallerMenuItems() {
  return kItems;
}

std::optional<CallerMenuItem> PickCallerMenuItem(std::uint8_t key, bool at_sysop_level) {
  const auto upper = static_cast<char>(std::toupper(key));
  for (const auto& item : kItems) {
    if (item.key == upper && (!item.sysop_only || at_sysop_level)) return item;
  }
  return std::nullopt;
}

void RunCallerMenu(NodeView& node) {
  bool after_escape = false;  // the key before was a lone Escape
  while (true) {
    DrawMenu(node);
    const std::uint8_t key = WaitChoice(node);
    const bool tail = after_escape && (key == '[' || key == 'O');
    after_escape = false;
    if (tail) {
      DropSequenceTail(node, key);
      continue;
    }
    if (key == kEscape) {
      after_escape = DropSequence(node);
      continue;
    }
    const auto item = PickCallerMenuItem(key, AtSysopLevel(node));
    if (!item) continue;
    const bool viewer = item->function == kReadTextFile || item->function == kListFolder ||
                        item->function == kListFileArea || item->function == kSysopScreen ||
                        item->function == kPageSysop;
    if (node.RunFunction(item->function, "") == 0 || !viewer) WaitForEnter(node);
  }
}

}  // namespace kestovar::board
