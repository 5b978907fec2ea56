/*
 * Keeps one flag per node and hands out the lowest clear one within the count. The flags outnumber
 * the nodes only while a node past the count is still held.
 */
#include "board/callers/serve/node_slots.h"

#include <algorithm>

namespace kestovar::board {

std::optional<int> NodeSlots::Take() {
  for (int node = 1; node <= nodes_; ++node) {
    if (!held_[static_cast<std::size_t>(node - 1)]) {
      held_[static_cast<std::size_t>(node - 1)] = true;
      return node;
    }
  }
  return std::nullopt;
}

void NodeSlots::Hold(int node) {
  if (node < 1 || node > 250) return;
  // A node past the count gets a flag too: with 4 nodes, Hold(6) grows the flags to 6, and Free(6)
  // later drops both 6 and 5.
  if (static_cast<int>(held_.size()) < node) held_.resize(static_cast<std::size_t>(node), false);
  held_[static_cast<std::size_t>(node - 1)] = true;
}

void NodeSlots::Free(int node) {
  if (node >= 1 && node <= static_cast<int>(held_.size())) {
    held_[static_cast<std::size_t>(node - 1)] = false;
  }
  // Nodes past the count are dropped once nothing holds them.
  while (static_cast<int>(held_.size()) > nodes_ && !held_.back()) held_.pop_back();
}

void NodeSlots::Resize(int nodes) {
  nodes_ = std::max(nodes, 0);
  if (static_cast<int>(held_.size()) < nodes_)
    held_.resize(static_cast<std::size_t>(nodes_), false);
  while (static_cast<int>(held_.size()) > nodes_ && !held_.back()) held_.pop_back();
}

int NodeSlots::busy() const {
  return static_cast<int>(std::count(held_.begin(), held_.end(), true));
}

}  // namespace kestovar::board
