#pragma once
// Node numbers given out for a whole system directory, whichever program asks: the local console
// (kestovar --node N) and each call of serve hold their node through a lock on a file of its own,
// nodes/N.lock, which the kernel drops with the last process that holds it, so that a node whose
// process was killed outright is free again at once. The file also says who holds the node, for
// the one refused. One serve per system directory holds nodes/serve.lock the same way.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "board/platform/owned_fd.h"

namespace kestovar::board {

class NodeHold {
 public:
  // Holds node `node` for `holder` (words such as "the local console"); nothing when another
  // process holds it, and `error` says which, or why the lock could not be had.
  static std::optional<NodeHold> Take(const std::filesystem::path& system_directory, int node,
                                      std::string_view holder, std::string& error);
  // Holds the lowest free node of 1 to `nodes`; nothing, and `error` says so, when none is free.
  static std::optional<NodeHold> TakeFree(const std::filesystem::path& system_directory, int nodes,
                                          std::string_view holder, std::string& error);

  int node() const { return node_; }
  // The descriptor that holds the lock: a process made by fork shares the hold.
  int fd() const { return lock_.get(); }
  // Lets go of the node now.
  void Release() { lock_.Reset(); }
  // The lock itself, for a holder that keeps only the descriptor.
  OwnedFd TakeLock() && { return std::move(lock_); }

 private:
  NodeHold(int node, OwnedFd lock) : node_(node), lock_(std::move(lock)) {}
  int node_ = 0;
  OwnedFd lock_;
};

// One of the `calls` calls a user may have at once (CallsPerUser), held for node `node`; nothing
// when each is held, and `error` says by which nodes ("node 2, node 3"), or why no lock could be
// had.
std::optional<OwnedFd> HoldUserCall(const std::filesystem::path& system_directory,
                                    std::string_view user, int calls, int node, std::string& error);

// The server's hold on the system directory: nothing when another process serves it already,
// and `error` names that process.
std::optional<OwnedFd> HoldServerLock(const std::filesystem::path& system_directory,
                                      std::string& error);

}  // namespace kestovar::board
