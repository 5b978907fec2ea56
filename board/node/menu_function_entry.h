#pragma once
// One numbered menu function: its number and what runs it with the data line.
#include <string_view>

namespace kestovar::board {

class Node;

struct MenuFunctionEntry {
  int number;
  int (*run)(Node& node, std::string_view data);
};

}  // namespace kestovar::board
