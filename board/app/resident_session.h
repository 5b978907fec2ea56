#pragma once
// The local session after the module's resident end: the board's status screen (board name,
// node, user, time left, the hot keys) with the module's hooks live. Alt-X reaches the sysop
// screen through the module's hook; Alt-J reaches the module's DOS-shell hook when it is
// registered, and the board's own shell (menu function 7) otherwise; Alt-Q or F10 ends the
// session. (F12, which saves the screen, works here as everywhere.)
#include <cstdint>

namespace kestovar::board {

class Node;

inline constexpr std::uint16_t kAltQ = 0x1000;
inline constexpr std::uint16_t kF10 = 0x4400;
inline constexpr std::uint16_t kAltJ = 0x2400;

// Draws the status screen on the node's screen model.
void DrawStatusScreen(Node& node);

// Runs the session until the sysop ends it.
void RunResidentSession(Node& node);

}  // namespace kestovar::board
