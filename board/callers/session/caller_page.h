#pragma once
// The caller pages the sysop: a bell and a line on the node's local console (a spy, and one that
// attaches while the page stands), "Paging the sysop" as the node's activity in the nodes table,
// and the caller told whether a sysop is watching. The page stands while the caller waits for
// the sysop, up to kPageStands or a key; a chat the sysop opens meanwhile ends it.
#include <chrono>
#include <string_view>

namespace kestovar::board {

class NodeView;

inline constexpr int kPageSysop = 16;
inline constexpr std::chrono::seconds kPageStands{60};

// The menu function: 1 when a chat came of it, 0 when none did.
int CallerPageSysop(NodeView& node, std::string_view data);

}  // namespace kestovar::board
