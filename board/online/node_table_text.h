#pragma once
// The nodes table as text for a terminal.
#include <string>
#include <vector>

#include "board/online/node_table.h"

namespace kestovar::board {

// The rows as an aligned table, one line each under a heading: node, user, channel, since when,
// activity; a node without a session says "waiting for a caller". Names and activity texts are
// quoted safe for the terminal, and the activity's PC characters are shown as UTF-8.
std::string FormatNodeTable(const std::vector<NodeRow>& rows);

}  // namespace kestovar::board
