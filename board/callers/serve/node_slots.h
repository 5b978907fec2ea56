#pragma once
// The board's node numbers, 1 to the number of nodes, each held by at most one call.
#include <optional>
#include <vector>

namespace kestovar::board {

class NodeSlots {
 public:
  explicit NodeSlots(int nodes) { Resize(nodes); }
  // The lowest free node, now held; nothing when every node is busy.
  std::optional<int> Take();
  // Holds `node` (1 to 250), as a call of the program before an upgrade holds it.
  void Hold(int node);
  // Frees `node` (a node number that is not held changes nothing).
  void Free(int node);
  // Changes the number of nodes; a busy node past the new count stays held until it is freed,
  // and is then gone.
  void Resize(int nodes);
  int busy() const;

 private:
  std::vector<bool> held_;  // index = node number - 1
  int nodes_ = 0;
};

}  // namespace kestovar::board
