#pragma once
// The board's nodes at a glance: for each node, what the module last recorded it doing in
// VESPRA.ON, and who is on line there since when.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "board/online/online_record.h"

namespace kestovar::board {

struct NodeRow {
  int number = 0;
  std::string activity;                 // PC character set, as VESPRA.ON holds it
  std::optional<OnlineRecord> on_line;  // nothing: waiting for a caller
};

// One row for each of nodes 1 to `nodes` (the Nodes of BOARD.CFG). A missing, short or damaged
// VESPRA.ON gives empty activity texts.
std::vector<NodeRow> ReadNodeTable(const std::filesystem::path& system_directory, int nodes);

// Writes node `node`'s activity text (PC text, cut to the record's 30 characters) into VESPRA.ON
// as the module writes it, making the file when there is none; false when it could not.
bool WriteNodeActivity(const std::filesystem::path& system_directory, int node,
                       std::string_view text);

}  // namespace kestovar::board
