/*
 * Sends a file to a web caller's browser through a one-time link. Send runs Offer, which opens a
 * Unix socket, tells the page the link and waits for another process to pass on the browser's
 * connection; a request whose path equals the link gets the file, another path gets a 404.
 * listener_ is the state Listen, Offer and StopListening share, with -1 for closed. Listening has
 * to start before the page learns the link, or a quick request would find no socket.
 */
#include "board/callers/web/web_downloads.h"

#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>

#include "board/callers/web/socket_handover.h"

namespace kestovar::board {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kLinkStart = "/download/";
constexpr std::size_t kTokenBytes = 16;
constexpr timeval kSendStall{30, 0};

// Writes each random byte as two hex digits, high half first, so 0xA7 becomes "a7" and 16 bytes
// make 32 characters. A failed or short getrandom gives an empty token, which Offer takes as a
// reason to make no link.
std::string NewToken() {
  std::array<unsigned char, kTokenBytes> random{};
  if (getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) return {};
  std::string token;
  for (const unsigned char byte : random) {
    token.push_back("0123456789abcdef"[byte >> 4]);
    token.push_back("0123456789abcdef"[byte & 0xF]);
  }
  return token;
}

// send may take only part of the bytes, so the rest is tried again until nothing is left.
// MSG_NOSIGNAL turns a closed connection into an error return; without it SIGPIPE could end the
// process.
bool SendAll(int socket, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

void AnswerGone(int socket) {
  SendAll(socket,
          "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\n"
          "Content-Length: 33\r\nConnection: close\r\n\r\nThis link is no longer any good.\n");
}

BrowserFileResult SendFile(int socket, const std::filesystem::path& file) {
  BrowserFileResult result;
  std::ifstream in(file, std::ios::binary);
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  if (!in || error) {
    AnswerGone(socket);
    result.reason = "the file cannot be read";
    return result;
  }
  // The socket blocks, so this limit is what ends a send to a browser that takes nothing: after 30
  // seconds send fails and SendAll returns false. It applies to each send call, not to the whole
  // transfer.
  setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &kSendStall, sizeof kSendStall);
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
      "Content-Disposition: attachment; filename=\"" +
      SafeFileName(file.filename().string()) + "\"\r\nContent-Length: " + std::to_string(size) +
      "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n";
  const auto started = Clock::now();
  if (!SendAll(socket, head)) {
    result.reason = "the browser dropped the link";
    return result;
  }
  std::array<char, 65536> piece{};
  // Content-Length has already promised `size` bytes, so the transfer is done only when exactly
  // that many went out. A piece is counted once all of it is sent; a short last piece comes from
  // gcount.
  while (result.bytes < size) {
    in.read(piece.data(), piece.size());
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    if (!SendAll(socket, {piece.data(), got})) break;
    result.bytes += got;
  }
  result.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  result.done = result.bytes == size;
  if (!result.done) result.reason = "the browser dropped the link";
  return result;
}

}  // namespace

// "/download/12/ab" gives 12. The number may have one to four characters and must be digits up to
// the slash, so "12a", "0" and "-3" give nothing. The token is not looked at here; Offer compares
// the whole path.
std::optional<int> DownloadLinkNode(std::string_view path) {
  if (path.substr(0, kLinkStart.size()) != kLinkStart) return std::nullopt;
  path.remove_prefix(kLinkStart.size());
  const auto slash = path.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash > 4) return std::nullopt;
  int node = 0;
  const auto [end, failure] = std::from_chars(path.data(), path.data() + slash, node);
  if (failure != std::errc() || end != path.data() + slash || node < 1) return std::nullopt;
  return node;
}

// The result goes between quotes in a response header, where a quote or a line break would end the
// value early. "my file (1).zip" becomes "my_file__1_.zip". The cast matters because isalnum is
// undefined for negative char values.
std::string SafeFileName(std::string_view name) {
  std::string safe;
  for (const char c : name) {
    const bool kept =
        std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
    safe.push_back(kept ? c : '_');
  }
  return safe.empty() ? std::string("file") : safe;
}

WebDownloads::WebDownloads(std::filesystem::path unix_socket, int node,
                           std::function<void(std::string_view)> tell_page)
    : unix_socket_(std::move(unix_socket)), node_(node), tell_page_(std::move(tell_page)) {}

WebDownloads::~WebDownloads() {
  StopListening();
}

void WebDownloads::StopListening() {
  // Without a listener there is nothing to undo, so the destructor can call this after Send
  // already has.
  if (listener_ < 0) return;
  close(listener_);
  listener_ = -1;
  std::error_code error;
  std::filesystem::remove(unix_socket_, error);
}

bool WebDownloads::Listen() {
  if (listener_ >= 0) return true;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = unix_socket_.string();
  // sun_path must also hold the closing NUL, so a name as long as the array is refused rather than
  // cut.
  if (name.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
  std::error_code error;
  std::filesystem::remove(unix_socket_, error);  // one a call before this one left
  listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The mode is set between bind and listen: nobody can connect before listen, so the socket is
  // already limited to its owner when it starts to take connections.
  if (listener_ < 0 ||
      bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      chmod(name.c_str(), 0600) != 0 || listen(listener_, 8) != 0) {
    if (listener_ >= 0) close(listener_);
    listener_ = -1;
    return false;
  }
  return true;
}

BrowserFileResult WebDownloads::Send(const std::filesystem::path& file,
                                     std::chrono::milliseconds wait,
                                     const std::function<bool()>& stop) {
  // The socket is there only while a link is good: a spent one finds nobody.
  BrowserFileResult result = Offer(file, wait, stop);
  StopListening();
  return result;
}

BrowserFileResult WebDownloads::Offer(const std::filesystem::path& file,
                                      std::chrono::milliseconds wait,
                                      const std::function<bool()>& stop) {
  BrowserFileResult result;
  const std::string token = NewToken();
  if (token.empty() || !Listen()) {
    result.reason = "no link could be made";
    return result;
  }
  const std::string link = std::string(kLinkStart) + std::to_string(node_) + "/" + token;
  tell_page_("download " + link);
  const auto deadline = Clock::now() + wait;
  while (Clock::now() < deadline) {
    if (stop && stop()) {
      result.reason = "the call is ending";
      return result;
    }
    pollfd watched{listener_, POLLIN, 0};
    // Waits at most 200 ms at a time, so that `stop` and the deadline are looked at again while no
    // request comes.
    if (poll(&watched, 1, 200) <= 0) continue;
    const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    const auto handed = TakeHandedSocket(connection);
    close(connection);
    if (!handed) continue;
    if (handed->path != link) {
      AnswerGone(handed->socket);  // an old link, or a guess
      close(handed->socket);
      continue;
    }
    result = SendFile(handed->socket, file);
    // Ends the sending side for the connection itself, even if another process still holds a
    // descriptor for it; close alone gives up only this one.
    shutdown(handed->socket, SHUT_WR);
    close(handed->socket);
    return result;
  }
  result.reason = "the browser did not ask for it in time";
  return result;
}

}  // namespace kestovar::board
