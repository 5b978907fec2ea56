/*
 * Tests certificate loading and the TLS relay with real OpenSSL on loopback. One fixture makes a
 * key and certificate with the openssl program; the other builds on it with a listener, a client
 * context and a port the kernel picks. A relay test first calls Serve, which accepts one
 * connection in a thread of its own and gives it to ServeTlsConnection with a lambda in the web
 * code's place, and then connects from the test's thread. The future carries what
 * ServeTlsConnection returned, so a test sees both what the client got and how the serving side
 * ended.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "board/callers/web/tls_connection.h"
#include "board/callers/web/tls_context.h"

namespace kestovar::board {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// A folder with a throwaway certificate for 127.0.0.1 and its key (0600), made by openssl.
class TlsFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without this, a write to a socket whose peer has gone would end the whole test program
    // instead of failing with an error.
    signal(SIGPIPE, SIG_IGN);  // as serve has it
    folder_ = fs::temp_directory_path() / ("kestovar-tls-" + std::to_string(getpid()));
    fs::create_directories(folder_);
    ASSERT_TRUE(Make("board")) << "openssl req failed";
  }
  void TearDown() override { fs::remove_all(folder_); }

  bool Make(const std::string& name) {
    const std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 "
        "-subj /CN=127.0.0.1 -addext subjectAltName=DNS:localhost -keyout " +
        Path(name + ".key") + " -out " + Path(name + ".pem") + " 2>/dev/null";
    if (std::system(command.c_str()) != 0) return false;
    // Load refuses a key that others may read, so the mode is set here whatever the umask was.
    fs::permissions(Path(name + ".key"), fs::perms::owner_read | fs::perms::owner_write);
    return true;
  }
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }
  std::string Text(const std::string& name) const {
    std::ifstream in(folder_ / name);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  fs::path folder_;
};

// One good pair must load; each row then gives a pair that must be refused for its own reason.
TEST_F(TlsFolder, LoadsTheChainAndKeyAndRefusesWhatItCannotUse) {
  std::string error;
  const auto good = TlsContext::Load(Path("board.pem"), Path("board.key"), error);
  ASSERT_TRUE(good) << error;
  EXPECT_THAT(good->description(), HasSubstr("localhost, valid until "));

  ASSERT_TRUE(Make("other"));
  std::ofstream(Path("open.key")) << Text("board.key");
  // The key itself is the good one, so its mode alone can be the cause: 0400 for the owner and
  // 0004 for others make the 0404 in the expected text.
  fs::permissions(Path("open.key"), fs::perms::owner_read | fs::perms::others_read);
  std::ofstream(Path("both.pem")) << Text("board.pem") << Text("board.key");
  fs::permissions(Path("both.pem"), fs::perms::owner_read | fs::perms::others_read);
  ASSERT_EQ(std::system(("openssl pkey -in " + Path("board.key") +
                         " -aes256 -passout pass:x -out " + Path("locked.key"))
                            .c_str()),
            0);
  fs::permissions(Path("locked.key"), fs::perms::owner_read);
  struct Case {
    const char* certificate;
    const char* key;
    const char* said;
  };
  const Case cases[] = {
      {"board.pem", "open.key", "mode 0404): a private key is the board's secret; chmod o-rwx"},
      {"both.pem", "board.key", "WebCertificate: "},  // a key inside the chain's file, open too
      {"board.pem", "other.key", "is not the key of the certificate"},
      {"board.pem", "locked.key", "without a passphrase"},
      {"board.key", "board.key", "no PEM certificate"},
      {"none.pem", "board.key", "No such file"},
  };
  for (const auto& c : cases) {
    // Otherwise a row could pass on the text the row before it left behind.
    error.clear();
    EXPECT_FALSE(TlsContext::Load(Path(c.certificate), Path(c.key), error)) << c.said;
    EXPECT_THAT(error, HasSubstr(c.said));
    EXPECT_THAT(error, Not(HasSubstr("BEGIN")));  // never the key's text
  }
}

// A TLS client on loopback to ServeTlsConnection in a thread, which runs `serve` on its end.
class Relayed : public TlsFolder {
 protected:
  void SetUp() override {
    // The certificate has to exist before Load reads it. A failed ASSERT in there returns from
    // that function only; Load then fails here and stops the test.
    TlsFolder::SetUp();
    std::string error;
    tls_ = TlsContext::Load(Path("board.pem"), Path("board.key"), error);
    ASSERT_TRUE(tls_) << error;
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // From here on the kernel queues connections, so a client may connect before Serve's thread
    // has reached accept4.
    ASSERT_EQ(listen(listener_, 4), 0);
    // bind was given port 0 and the kernel chose a free one; this reads it back for Connect.
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = static_cast<int>(ntohs(address.sin_port));
    // A client context checks no certificate unless told to, so the self-signed one is accepted.
    client_context_ = SSL_CTX_new(TLS_client_method());
  }
  void TearDown() override {
    // SSL_set_fd leaves the descriptor with its owner, so tcp_ is closed separately below.
    if (client_ != nullptr) SSL_free(client_);
    SSL_CTX_free(client_context_);
    if (tcp_ >= 0) close(tcp_);
    close(listener_);
    TlsFolder::TearDown();
  }

  // Serves the next connection; its result.
  std::future<int> Serve(std::function<int(int)> serve,
                         std::chrono::milliseconds wait = kTlsHandshakeWait) {
    // launch::async matters: a deferred call would accept only at get(), and the client's
    // handshake before it would wait forever.
    return std::async(std::launch::async, [this, serve = std::move(serve), wait] {
      const int socket = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      return ServeTlsConnection(socket, *tls_, serve, wait);
    });
  }
  // Keeps the socket in tcp_ too. TearDown closes only the latest, so a test that connects twice
  // closes the first itself.
  int Connect() {
    tcp_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    EXPECT_EQ(connect(tcp_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return tcp_;
  }
  bool Handshake() {
    client_ = SSL_new(client_context_);
    SSL_set_fd(client_, Connect());
    return SSL_connect(client_) == 1;
  }
  // What the board sends until its close notice.
  std::string ReadToEnd() {
    std::string got;
    char piece[16384];
    int n = 0;
    while ((n = SSL_read(client_, piece, sizeof piece)) > 0) got.append(piece, n);
    return got;
  }

  // Sends `sent` while reading what comes back, on one thread (an SSL is not for two), until
  // the board's close notice.
  std::string Exchange(const std::string& sent) {
    // On a blocking socket SSL_write could wait for the board while the board waits for this side
    // to read.
    fcntl(tcp_, F_SETFL, fcntl(tcp_, F_GETFL) | O_NONBLOCK);
    std::string got;
    std::size_t at = 0;
    char piece[16384];
    for (;;) {
      bool moved = false;
      if (at < sent.size()) {
        // After a write that could not go on, OpenSSL wants the same buffer and length again. `at`
        // moves only on success, so the next round repeats both.
        const int n = SSL_write(client_, sent.data() + at,
                                static_cast<int>(std::min<std::size_t>(16384, sent.size() - at)));
        if (n > 0) at += static_cast<std::size_t>(n), moved = true;
      }
      const int n = SSL_read(client_, piece, sizeof piece);
      if (n > 0) {
        got.append(piece, static_cast<std::size_t>(n));
        moved = true;
      } else if (SSL_get_error(client_, n) != SSL_ERROR_WANT_READ) {
        return got;
      }
      // Waits only when neither way moved, since OpenSSL may hold decrypted bytes that poll cannot
      // see. POLLOUT is asked for only while something is left to send; a writable socket would
      // otherwise keep the loop spinning.
      if (!moved) {
        pollfd watched{tcp_, static_cast<short>(POLLIN | (at < sent.size() ? POLLOUT : 0)), 0};
        poll(&watched, 1, 5000);
      }
    }
  }

  std::optional<TlsContext> tls_;
  int listener_ = -1;
  int port_ = 0;
  int tcp_ = -1;
  SSL_CTX* client_context_ = nullptr;
  SSL* client_ = nullptr;
};

// Both ways at once, more than the socket pair and the TLS records hold: neither way may wait
// for the other.
TEST_F(Relayed, CarriesMuchBothWaysAtOnceAndEndsWithTheBoard) {
  constexpr std::size_t kBytes = 4 << 20;
  auto served = Serve([](int inner) {
    std::string back;
    char piece[65536];
    std::size_t echoed = 0;
    while (echoed < kBytes) {  // echoes as it reads, in blocking writes
      const ssize_t n = read(inner, piece, sizeof piece);
      if (n <= 0) break;
      for (ssize_t put = 0; put < n;) put += write(inner, piece + put, n - put);
      echoed += static_cast<std::size_t>(n);
    }
    close(inner);
    // The 7 must come back through ServeTlsConnection, which shows that it returns the lambda's
    // own result.
    return echoed == kBytes ? 7 : 1;
  });
  ASSERT_TRUE(Handshake());
  std::string sent(kBytes, '\0');
  // i * 7 alone repeats every 256 bytes; i / 4096 shifts each 4096-byte block by one, so byte 0 is
  // 0 and byte 4096 is 1, and a lost or swapped block shows.
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 7 + i / 4096);
  const std::string got = Exchange(sent);
  EXPECT_EQ(got.size(), sent.size());
  // A plain comparison, so that a failure does not print megabytes.
  EXPECT_TRUE(got == sent);
  EXPECT_EQ(served.get(), 7);
}

// The web code that leaves its end to the process's exit does not keep the relay waiting; one
// that hands its end on (as to the call's process) keeps it until that one is done.
TEST_F(Relayed, EndsWhenTheBoardLeavesItsEndOpenAndWaitsForAHandedOne) {
  auto left_open = Serve([](int inner) {
    (void)!write(inner, "left", 4);
    return 3;
  });
  ASSERT_TRUE(Handshake());
  EXPECT_EQ(ReadToEnd(), "left");
  EXPECT_EQ(left_open.get(), 3);
  // The next Handshake overwrites client_ and tcp_, and TearDown frees only what they hold last.
  SSL_free(client_);
  close(tcp_);

  std::thread later;
  auto handed = Serve([&later](int inner) {
    // The copy keeps the socket open after `inner` is closed. The relay sees its end only when the
    // thread closes `taken`, 300 ms later; a relay that stopped when the lambda returned would
    // lose the text.
    const int taken = dup(inner);
    close(inner);
    later = std::thread([taken] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      (void)!write(taken, "from the call", 13);
      close(taken);
    });
    return 0;
  });
  ASSERT_TRUE(Handshake());
  EXPECT_EQ(ReadToEnd(), "from the call");
  EXPECT_EQ(handed.get(), 0);
  later.join();
}

TEST_F(Relayed, APlainRequestIsToldAndASilentClientIsClosedAtTheDeadline) {
  // A 9 from get() would show that the web code had been reached; both halves of this test expect
  // 0.
  auto plain = Serve([](int) { return 9; });
  const int socket = Connect();
  const std::string request = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
  ASSERT_EQ(write(socket, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  std::string got;
  char piece[512];
  for (ssize_t n = 0; (n = read(socket, piece, sizeof piece)) > 0;) got.append(piece, n);
  EXPECT_EQ(got, kPlainRequestAnswer);
  EXPECT_EQ(plain.get(), 0);
  close(tcp_);

  const auto started = std::chrono::steady_clock::now();
  auto silent = Serve([](int) { return 9; }, std::chrono::milliseconds(200));
  Connect();
  // Blocks until the board closes the connection, so the test itself waits out the 200 ms; 0 is an
  // orderly end, not an error.
  EXPECT_EQ(read(tcp_, piece, sizeof piece), 0);
  EXPECT_EQ(silent.get(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
}

}  // namespace
}  // namespace kestovar::board
