#pragma once
// The board's small menu for a caller: a plain text screen, one letter a function, each item a
// numbered menu function of the board (so the sysop screen's catalogue can run it too). The
// system directory's CALLMENU screen (CALLMENU.ANS, or CALLMENU.ASC for a terminal without ANSI)
// is shown below the board's name, above the items, when it is there.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kestovar::board {

class NodeView;

inline constexpr std::string_view kCallerMenuScreen = "CALLMENU";

struct CallerMenuItem {
  char key;
  int function;
  const char* name;
  bool sysop_only;
};

std::span<const CallerMenuItem> CallerMenuItems();

// The item `key` picks (either case) for a caller at `level` of a board whose sysop level is
// `sysop_level`; nothing for any other key.
std::optional<CallerMenuItem> PickCallerMenuItem(std::uint8_t key, bool at_sysop_level);

// Shows the menu and runs what the caller picks, until the caller says goodbye (the functions
// throw CallerSaidGoodbye) or the node stops the session (SessionStopped).
void RunCallerMenu(NodeView& node);

}  // namespace kestovar::board
