#pragma once
// A caller's node's attach point for a spy: a Unix socket in the node's work folder
// (nodes/N/spy.sock), made with mode 0600 while the call lasts and removed when it ends. Only
// the system directory's owner and root may attach (the peer's credentials are checked); one
// spy at a time. An accepted spy becomes the node's local console, its screen drawn in full;
// when it goes, the node detaches it and the call goes on.
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "board/callers/spy/spy_console.h"
#include "board/callers/spy/spy_protocol.h"
#include "board/node/local_attach_point.h"
#include "board/platform/owned_fd.h"

namespace kestovar::board {

// The socket of node `node` in `system_directory` (in the node's work folder).
std::filesystem::path SpySocketPath(const std::filesystem::path& system_directory, int node);

struct SpyPointSetup {
  std::filesystem::path socket_path;
  uid_t owner = 0;  // the system directory's owner
  int node = 1;
};

class SpyPoint : public LocalAttachPoint {
 public:
  // How long an accepted spy has to send its header.
  static constexpr int kHeaderWaitMs = 1000;

  // Makes the socket (a stale one is removed first); nothing, and why in `error`, when it cannot.
  static std::unique_ptr<SpyPoint> Open(SpyPointSetup setup, std::string& error);
  ~SpyPoint() override;
  SpyPoint(const SpyPoint&) = delete;
  SpyPoint& operator=(const SpyPoint&) = delete;

  int ReadableFd() const override { return listener_.get(); }
  void OnReadable(Node& node) override;
  void Detached(NodeConsole& console) override;
  bool watched() const { return spy_ != nullptr; }

 private:
  SpyPoint(SpyPointSetup setup, OwnedFd listener, dev_t device, ino_t inode);
  std::optional<SpyTerminal> Admit(const OwnedFd& spy, std::string& why, std::string& logged);

  SpyPointSetup setup_;
  OwnedFd listener_;
  dev_t device_;  // the socket file made, so that only it is removed
  ino_t inode_;
  std::unique_ptr<SpyConsole> spy_;
  Node* watched_node_ = nullptr;  // the node the spy is attached to, for the log
};

}  // namespace kestovar::board
