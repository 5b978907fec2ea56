/*
 * Moves files between the board and a web caller's browser, both ways, over one-time links. Send
 * and Receive each make a token, listen on a Unix socket, tell the page the link and let Await
 * pick out the matching request from the connections other processes hand over. The socket is
 * closed before the transfer starts, so the link is spent by its first use. SendFile and
 * ReceiveBody then work on the browser's own connection, with AwaitBrowser setting the pace and
 * looking at `stop`. Whoever gets a HandedSocket from Await must close its descriptor.
 */
#include "board/callers/web/web_files.h"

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
#include <climits>
#include <cstring>
#include <fstream>
#include <optional>

#include "board/callers/web/socket_handover.h"

namespace kestovar::board {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kLinkStart = "/download/";
constexpr std::string_view kUploadStart = "/upload/";
constexpr std::size_t kTokenBytes = 16;
// How long the browser may take nothing, or send nothing, before the link is given up.
constexpr std::chrono::seconds kStall{30};
constexpr int kStopLookMs = 200;

// Empty when the system gives fewer random bytes than asked for; Offer and Receive then report
// that no link could be made and tell the page nothing.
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

// Waits for `events` on the browser's socket, looking at `stop` now and then; false when the
// browser stalled or the call is ending, so that a signal that closes the board ends the
// transfer at once, however slowly the browser goes.
bool AwaitBrowser(int socket, short events, const std::function<bool()>& stop) {
  // The 30 seconds start anew with each call, and the callers call again after every bit of
  // progress. A slow transfer may thus last far longer, while a silent browser is given up.
  for (const auto stalled = Clock::now() + kStall; Clock::now() < stalled;) {
    if (stop && stop()) return false;
    pollfd watched{socket, events, 0};
    // A closed or broken connection also makes poll return more than 0. The send or recv that
    // follows finds out which it was.
    if (poll(&watched, 1, kStopLookMs) > 0) return true;
  }
  return false;
}

// All of `bytes` to the browser, as AwaitBrowser lets it go on.
bool SendToBrowser(int socket, std::string_view bytes,
                   const std::function<bool()>& stop = nullptr) {
  while (!bytes.empty()) {
    if (!AwaitBrowser(socket, POLLOUT, stop)) return false;
    // MSG_DONTWAIT keeps send from blocking on a large piece once the socket's buffer is full. A
    // blocked send would look at neither `stop` nor the stall limit; here the wait stays in
    // AwaitBrowser.
    const ssize_t sent = send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

void AnswerGone(int socket) {
  SendToBrowser(
      socket,
      "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\n"
      "Content-Length: 33\r\nConnection: close\r\n\r\nThis link is no longer any good.\n");
}

// The size is read once and promised in Content-Length, so `done` means exactly that many bytes
// were sent. An unreadable file is answered with a 404 before any 200 head has gone out.
BrowserFileResult SendFile(int socket, const std::filesystem::path& file,
                           const std::function<bool()>& stop) {
  BrowserFileResult result;
  std::ifstream in(file, std::ios::binary);
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  if (!in || error) {
    AnswerGone(socket);
    result.reason = "the file cannot be read";
    return result;
  }
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
      "Content-Disposition: attachment; filename=\"" +
      SafeFileName(file.filename().string()) + "\"\r\nContent-Length: " + std::to_string(size) +
      "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n";
  const auto started = Clock::now();
  if (!SendToBrowser(socket, head, stop)) {
    result.reason = "the browser dropped the link";
    return result;
  }
  std::array<char, 65536> piece{};
  while (result.bytes < size) {
    in.read(piece.data(), piece.size());
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    if (!SendToBrowser(socket, {piece.data(), got}, stop)) break;
    result.bytes += got;
  }
  result.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  result.done = result.bytes == size;
  if (!result.done) {
    // SendToBrowser says only that it failed, so `stop` is asked again to tell an ending call from
    // a lost browser.
    result.reason = stop && stop() ? "the call is ending" : "the browser dropped the link";
  }
  return result;
}

void Answer(int socket, std::string_view status, std::string_view text) {
  SendToBrowser(socket, "HTTP/1.1 " + std::string(status) +
                            "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                            std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n" +
                            std::string(text));
}

// "a%20b.txt" as "a b.txt"; nothing for a broken escape or a NUL.
std::optional<std::string> PercentDecoded(std::string_view text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      plain.push_back(text[i]);
      continue;
    }
    unsigned value = 0;
    // Both digits must be there: in "a%4" the '%' is at 1 and the size is 3, so 1 + 2 reaches the
    // end and the text is refused.
    if (i + 2 >= text.size()) return std::nullopt;
    const auto [end, failure] =
        std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
    // from_chars stops at the first character that is no hex digit, so "%2g" leaves `end` one
    // short and is refused.
    if (failure != std::errc() || end != text.data() + i + 3 || value == 0) return std::nullopt;
    plain.push_back(static_cast<char>(value));
    i += 2;
  }
  return plain;
}

// The posted body into `folder`, under the name the page gave (its last part only: the board's
// checks of a received name come after).
BrowserUpload ReceiveBody(const HandedSocket& handed, const std::filesystem::path& folder,
                          std::uint64_t limit, const std::function<bool()>& stop) {
  BrowserUpload upload;
  auto name = PercentDecoded(handed.file_name);
  // The cut comes after decoding, so that an escaped slash counts as a slash: "..%2Fb.txt" becomes
  // "../b.txt" and then "b.txt". A name ending in a slash leaves nothing and is refused below.
  if (name) name = std::filesystem::path(*name).filename().string();
  if (!name || name->empty() || *name == "." || *name == ".." || name->size() > NAME_MAX) {
    Answer(handed.socket, "400 Bad Request", "The file has no name the board can take.\n");
    upload.reason = "no name";
    return upload;
  }
  // Decided from the announced length, before the file is opened, so a refused upload neither
  // creates a file nor empties one of the same name.
  if (handed.body_length > limit) {
    Answer(handed.socket, "413 Content Too Large", "The file is larger than the board takes.\n");
    upload.reason = "larger than the board takes";
    return upload;
  }
  const auto path = folder / *name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const auto started = Clock::now();
  std::string_view early = handed.early;
  // These are body bytes that arrived together with the request head. Anything beyond the
  // announced length is not part of the file and is dropped.
  if (early.size() > handed.body_length) early = early.substr(0, handed.body_length);
  out.write(early.data(), static_cast<std::streamsize>(early.size()));
  upload.bytes = early.size();
  std::array<char, 65536> piece{};
  while (out && upload.bytes < handed.body_length) {
    // Never asks for more than the body still lacks. With a length of 100000 and 1000 early bytes,
    // the first read asks for 65536, and if that fills, the next asks for 33464.
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>(piece.size(), handed.body_length - upload.bytes));
    if (!AwaitBrowser(handed.socket, POLLIN, stop)) break;
    const ssize_t got = recv(handed.socket, piece.data(), want, MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) break;
    out.write(piece.data(), got);
    upload.bytes += static_cast<std::uint64_t>(got);
  }
  // Closing writes out what the stream still holds, and a full disk may show only now. The check
  // of `out` has to come after it, or a file cut short could be reported as received.
  out.close();
  upload.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  if (!out || upload.bytes != handed.body_length) {
    // A partial file is not left in the folder. The error code keeps a failed removal from
    // throwing.
    std::error_code error;
    std::filesystem::remove(path, error);
    upload.reason = !out             ? "the file could not be written"
                    : stop && stop() ? "the call is ending"
                                     : "the browser dropped the link";
    // Only a failed write is answered: in the other cases the browser has gone or stalled, or the
    // call is ending and should not wait on it.
    if (!out)
      Answer(handed.socket, "500 Internal Server Error", "The board could not keep the file.\n");
    return upload;
  }
  Answer(handed.socket, "200 OK", "Received.\n");
  upload.file = path;
  return upload;
}

}  // namespace

// Both kinds of link have the same form after their start: "/upload/3/ab" gives 3. One to four
// characters, digits only and at least 1; whether the token is good is for Await to find out.
std::optional<int> LinkNode(std::string_view path) {
  if (path.substr(0, kLinkStart.size()) == kLinkStart) {
    path.remove_prefix(kLinkStart.size());
  } else if (path.substr(0, kUploadStart.size()) == kUploadStart) {
    path.remove_prefix(kUploadStart.size());
  } else {
    return std::nullopt;
  }
  const auto slash = path.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash > 4) return std::nullopt;
  int node = 0;
  const auto [end, failure] = std::from_chars(path.data(), path.data() + slash, node);
  if (failure != std::errc() || end != path.data() + slash || node < 1) return std::nullopt;
  return node;
}

// Each byte outside the kept set becomes one '_', so in the C locale a two-byte UTF-8 letter gives
// two. An empty name becomes "file", so the header always names something.
std::string SafeFileName(std::string_view name) {
  std::string safe;
  for (const char c : name) {
    const bool kept =
        std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
    safe.push_back(kept ? c : '_');
  }
  return safe.empty() ? std::string("file") : safe;
}

WebFiles::WebFiles(std::filesystem::path unix_socket, int node,
                   std::function<void(std::string_view)> tell_page,
                   std::function<bool()> caller_cancelled, int caller_fd)
    : unix_socket_(std::move(unix_socket)),
      node_(node),
      tell_page_(std::move(tell_page)),
      caller_cancelled_(std::move(caller_cancelled)),
      caller_fd_(caller_fd) {}

WebFiles::~WebFiles() {
  StopListening();
}

void WebFiles::StopListening() {
  if (listener_ < 0) return;
  // Requests handed over meanwhile (a link fetched twice at once) wait in the socket's queue,
  // which closing it would drop unanswered.
  for (pollfd queued{listener_, POLLIN, 0}; poll(&queued, 1, 0) > 0; queued.revents = 0) {
    // poll with no wait said a connection is queued, so accept4 takes one without blocking, and
    // the loop ends once the queue is empty.
    const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) break;
    if (auto handed = TakeHandedSocket(connection)) {
      AnswerGone(handed->socket);
      close(handed->socket);
    }
    close(connection);
  }
  // The descriptor is set to -1 after closing, which makes a second call return at once: Offer and
  // Send both call this for one download.
  close(listener_);
  listener_ = -1;
  std::error_code error;
  std::filesystem::remove(unix_socket_, error);
}

bool WebFiles::Listen() {
  if (listener_ >= 0) return true;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = unix_socket_.string();
  // The path needs room for its closing NUL too; one that does not fit makes Listen fail instead
  // of naming another file.
  if (name.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
  std::error_code error;
  std::filesystem::remove(unix_socket_, error);  // one a call before this one left
  // SOCK_SEQPACKET keeps each message whole while still giving connections to accept. The process
  // that hands over must connect with the same type, or its connect fails.
  listener_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  // bind creates the socket file, chmod limits it to its owner, and only then does listen let
  // anyone in. A failure at any step closes the descriptor and puts listener_ back to -1, so a
  // later call can try again.
  if (listener_ < 0 ||
      bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      chmod(name.c_str(), 0600) != 0 || listen(listener_, 8) != 0) {
    if (listener_ >= 0) close(listener_);
    listener_ = -1;
    return false;
  }
  return true;
}

BrowserFileResult WebFiles::Send(const std::filesystem::path& file, std::chrono::milliseconds wait,
                                 const std::function<bool()>& stop) {
  // The socket is there only while a link is good: a spent one finds nobody.
  BrowserFileResult result = Offer(file, wait, stop);
  StopListening();
  return result;
}

// Needs a successful Listen first. Each return without a socket sets `reason`; on success the
// caller owns the returned socket.
std::optional<HandedSocket> WebFiles::Await(const std::string& link, std::chrono::milliseconds wait,
                                            const std::function<bool()>& stop, bool watch_caller,
                                            std::string& reason) {
  const auto deadline = Clock::now() + wait;
  while (Clock::now() < deadline) {
    if (stop && stop()) {
      reason = "the call is ending";
      return std::nullopt;
    }
    // poll passes over an entry whose descriptor is -1 and leaves its revents 0, so without
    // `watch_caller` the caller's input is left unread.
    pollfd watched[] = {{listener_, POLLIN, 0}, {watch_caller ? caller_fd_ : -1, POLLIN, 0}};
    if (poll(watched, 2, 200) <= 0) continue;
    // Looked at before the listener, so a cancel wins over a request that came in the same round.
    if (watched[1].revents != 0 && caller_cancelled_ && caller_cancelled_()) {
      reason = "cancelled by the caller";
      return std::nullopt;
    }
    if ((watched[0].revents & POLLIN) == 0) continue;
    const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    auto handed = TakeHandedSocket(connection);
    close(connection);
    if (!handed) continue;
    if (handed->path == link) return handed;
    AnswerGone(handed->socket);  // an old link, or a guess
    close(handed->socket);
  }
  reason = "the browser did not come in time";
  return std::nullopt;
}

BrowserFileResult WebFiles::Offer(const std::filesystem::path& file, std::chrono::milliseconds wait,
                                  const std::function<bool()>& stop) {
  BrowserFileResult result;
  const std::string token = NewToken();
  if (token.empty() || !Listen()) {
    result.reason = "no link could be made";
    return result;
  }
  const std::string link = std::string(kLinkStart) + std::to_string(node_) + "/" + token;
  // The page is told only once Listen has succeeded, since the browser may ask for the link at
  // once.
  tell_page_("download " + link);
  auto handed = Await(link, wait, stop, false, result.reason);
  StopListening();  // spent: a second request for it is answered as gone
  if (!handed) return result;
  result = SendFile(handed->socket, file, stop);
  // The descriptor may have a copy in the process that handed it over; shutdown ends the answer
  // for the browser regardless of such copies.
  shutdown(handed->socket, SHUT_WR);
  close(handed->socket);
  return result;
}

BrowserUpload WebFiles::Receive(const std::filesystem::path& folder, std::uint64_t limit,
                                std::chrono::milliseconds wait, const std::function<bool()>& stop) {
  BrowserUpload upload;
  const std::string token = NewToken();
  if (token.empty() || !Listen()) {
    upload.reason = "no link could be made";
    return upload;
  }
  const std::string link = std::string(kUploadStart) + std::to_string(node_) + "/" + token;
  // The page gets the limit along with the link, as in "upload /upload/3/TOKEN 5000". ReceiveBody
  // checks the announced length against it again, whatever the page did.
  tell_page_("upload " + link + " " + std::to_string(limit));
  auto handed = Await(link, wait, stop, true, upload.reason);
  StopListening();
  // Sent whether or not a request came, and before the body is read: it says the link is over, not
  // that the file has arrived.
  tell_page_("upload-over");
  if (!handed) return upload;
  upload = ReceiveBody(*handed, folder, limit, stop);
  close(handed->socket);
  return upload;
}

}  // namespace kestovar::board
