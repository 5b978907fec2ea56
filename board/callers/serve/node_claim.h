#pragma once
// A node asked for by a process the call server started without one (a web connection, which
// serves pages until the browser opens the caller's socket). The server answers at once.
#include <optional>

namespace kestovar::board {

class NodeClaim {
 public:
  // `channel`: the process's end of its socket pair with the server (closed with the claim).
  explicit NodeClaim(int channel) : channel_(channel) {}
  ~NodeClaim();
  NodeClaim(const NodeClaim&) = delete;
  NodeClaim& operator=(const NodeClaim&) = delete;

  // The node now held for this process until it ends; nothing when every node is busy (or a
  // node was taken before: one per process).
  std::optional<int> Take();

 private:
  int channel_;
};

}  // namespace kestovar::board
