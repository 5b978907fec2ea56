#include "board/callers/spy/spy_point.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

#include "board/node/node.h"
#include "board/online/online_record.h"

namespace kestovar::board {
namespace {

namespace fs = std::filesystem;

std::string Why(int error_number) {
  return std::strerror(error_number);
}

// Removes a socket left by a call that was killed outright; anything else is not ours to remove.
bool RemoveStale(const fs::path& path, std::string& error) {
  struct stat found {};
  if (lstat(path.c_str(), &found) != 0) return errno == ENOENT || (error = Why(errno), false);
  if (!S_ISSOCK(found.st_mode)) {
    error = "something other than a socket is in its place";
    return false;
  }
  if (unlink(path.c_str()) != 0) return error = Why(errno), false;
  return true;
}

// Binds under a umask that leaves the socket to its owner alone (mode 0600), so that it is
// never wider, not even for a moment.
bool BindPrivately(int socket, const sockaddr_un& address) {
  const mode_t saved = umask(0177);
  const int bound = bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  const int bind_error = errno;
  umask(saved);
  errno = bind_error;
  return bound == 0;
}

void Send(const OwnedFd& spy, std::string_view record) {
  (void)!send(spy.get(), record.data(), record.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// The spy's first record, waited for a little: a spy sends it as soon as it is connected.
std::optional<std::string> ReadHeader(const OwnedFd& spy) {
  pollfd watched{spy.get(), POLLIN, 0};
  if (poll(&watched, 1, SpyPoint::kHeaderWaitMs) <= 0) return std::nullopt;
  std::string record(kSpyHeaderLimit + 1, '\0');
  const ssize_t got = recv(spy.get(), record.data(), record.size(), MSG_DONTWAIT);
  if (got <= 0) return std::nullopt;
  record.resize(static_cast<std::size_t>(got));
  return record;
}

}  // namespace

fs::path SpySocketPath(const fs::path& system_directory, int node) {
  return NodeWorkFolder(system_directory, node) / "spy.sock";
}

std::unique_ptr<SpyPoint> SpyPoint::Open(SpyPointSetup setup, std::string& error) {
  const std::string& path = setup.socket_path.native();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) {
    error = "the path is longer than a socket's path may be";
    return nullptr;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (!RemoveStale(setup.socket_path, error)) return nullptr;
  OwnedFd listener(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (listener.get() < 0 || !BindPrivately(listener.get(), address)) {
    error = Why(errno);
    return nullptr;
  }
  struct stat made {};
  if (listen(listener.get(), 4) != 0 || stat(path.c_str(), &made) != 0) {
    error = Why(errno);
    unlink(path.c_str());
    return nullptr;
  }
  return std::unique_ptr<SpyPoint>(
      new SpyPoint(std::move(setup), std::move(listener), made.st_dev, made.st_ino));
}

SpyPoint::SpyPoint(SpyPointSetup setup, OwnedFd listener, dev_t device, ino_t inode)
    : setup_(std::move(setup)), listener_(std::move(listener)), device_(device), inode_(inode) {}

SpyPoint::~SpyPoint() {
  struct stat found {};
  if (lstat(setup_.socket_path.c_str(), &found) == 0 && found.st_dev == device_ &&
      found.st_ino == inode_) {
    unlink(setup_.socket_path.c_str());
  }
}

// Who may watch, and with what terminal: the system directory's owner or root, one at a time,
// with a header this board reads. The header is read first in every case: a socket closed with
// a record still unread would lose the spy its answer.
std::optional<SpyTerminal> SpyPoint::Admit(const OwnedFd& spy, std::string& why,
                                           std::string& logged) {
  const std::string node = std::to_string(setup_.node);
  const auto header = ReadHeader(spy);
  ucred peer{};
  socklen_t length = sizeof(peer);
  if (getsockopt(spy.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
    why = "Node " + node + " cannot tell who you are.";
    logged = "the spy's credentials could not be read: " + Why(errno);
    return std::nullopt;
  }
  if (peer.uid != setup_.owner && peer.uid != 0) {
    why = "Only the owner of the system directory may watch node " + node + ".";
    logged = "user " + std::to_string(peer.uid) + " is not the system directory's owner";
    return std::nullopt;
  }
  if (spy_) {
    why = "Node " + node + " is already watched.";
    logged = "the node is already watched";
    return std::nullopt;
  }
  std::string error = "no header came";
  const auto terminal = header ? ParseSpyHeader(*header, error) : std::nullopt;
  if (!terminal) {
    why = "This board does not understand your spy: " + error + ".";
    logged = "a bad header: " + error;
  }
  return terminal;
}

void SpyPoint::OnReadable(Node& node) {
  OwnedFd spy(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
  if (spy.get() < 0) return;
  std::string why;
  std::string logged;
  const auto terminal = Admit(spy, why, logged);
  if (!terminal) {
    Send(spy, std::string(kSpyRefused) + why + "\n");
    node.Log("Spy refused: " + logged);
    return;
  }
  Send(spy, kSpyAccepted);
  spy_ = std::make_unique<SpyConsole>(std::move(spy), terminal->columns, terminal->rows);
  node.AttachLocal(*spy_, terminal->charset);
  node.Log("A sysop is watching the node");
  watched_node_ = &node;
  node.Render();
}

void SpyPoint::Detached(NodeConsole& console) {
  if (&console != spy_.get()) return;
  spy_.reset();
  if (watched_node_ != nullptr) watched_node_->Log("The sysop stopped watching the node");
  watched_node_ = nullptr;
}

}  // namespace kestovar::board
