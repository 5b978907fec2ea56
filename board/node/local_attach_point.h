#pragma once
// A place where a local console can come to a node while it runs (a sysop watching a caller's
// node): the node waits on its descriptor together with its channels, lets it attach a console
// when it polls readable, and tells it when that console was detached.
namespace kestovar::board {

class Node;
class NodeConsole;

class LocalAttachPoint {
 public:
  virtual ~LocalAttachPoint() = default;
  // The descriptor to wait on; it polls readable when a console is asking to come.
  virtual int ReadableFd() const = 0;
  // Called when the descriptor polled readable: may attach a console to `node`.
  virtual void OnReadable(Node& node) = 0;
  // `console` was detached from the node and is no longer used by it.
  virtual void Detached(NodeConsole& console) = 0;
};

}  // namespace kestovar::board
