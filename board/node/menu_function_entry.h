#pragma once
// One numbered menu function: its number and what runs it with the data line, on the node's view
// of what runs on it (node_view.h).
#include <functional>
#include <string_view>

namespace kestovar::board {

class NodeView;

struct MenuFunctionEntry {
  int number;
  int (*run)(NodeView& node, std::string_view data);
};

// What runs menu function `number` on a node: 1 when it did its work, 0 when it could not.
using MenuFunctionRunner = std::function<int(NodeView& node, int number, std::string_view data)>;

}  // namespace kestovar::board
