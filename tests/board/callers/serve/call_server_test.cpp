#include "board/callers/serve/call_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace kestovar::board {
namespace {

using namespace std::chrono_literals;

// Reads what the call sends up to a line's end, or until the call closes (EOF marked "<eof>").
std::string ReadLine(int socket, std::chrono::milliseconds patience = 3000ms) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd watched{socket, POLLIN, 0};
    if (poll(&watched, 1, 50) <= 0) continue;
    char byte = 0;
    const ssize_t got = read(socket, &byte, 1);
    if (got <= 0) return line + "<eof>";
    if (byte == '\n') return line;
    if (byte != '\r') line.push_back(byte);
  }
  return line + "<timeout>";
}

int Connect(std::uint16_t port) {
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return socket;
}

void Say(int socket, std::string_view text) {
  ASSERT_EQ(write(socket, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// One call: asks for a node at once (as a caller who logged in) and says it, or that every node
// is busy; then answers "self" with its process id and "spawn" with the id of a
// long sleep it starts in its group, and ends when the caller hangs up.
int EchoCall(int socket, const CallerAddress&, StartupLink& link) {
  auto send = [socket](const std::string& text) { (void)!write(socket, text.data(), text.size()); };
  const auto node = link.TakeNode();
  if (!node) {
    send("All nodes are busy. Please call again later.\r\n");
    return 0;
  }
  send("node " + std::to_string(*node) + "\r\n");
  // What holds the node, when the server holds nodes: its file's inode.
  struct stat held {};
  if (link.held() >= 0 && fstat(link.held(), &held) == 0) {
    send("held " + std::to_string(held.st_ino) + "\n");
  }
  std::string line;
  for (char byte = 0; read(socket, &byte, 1) == 1;) {
    if (byte != '\n') {
      line.push_back(byte);
      continue;
    }
    if (line == "self") send("pid " + std::to_string(getpid()) + "\n");
    if (line == "spawn") {
      const pid_t sleeper = fork();
      if (sleeper == 0) {
        execlp("sleep", "sleep", "300", static_cast<char*>(nullptr));
        _exit(127);
      }
      send("pid " + std::to_string(sleeper) + "\n");
    }
    line.clear();
  }
  return 0;
}

bool Gone(pid_t process) {
  std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
  std::string pid, name, state;
  return !(stat >> pid >> name >> state) || state == "Z";
}

bool Eventually(const std::function<bool()>& condition) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (condition()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// A server in a process of its own, with the number of nodes read from a file.
class ServerProcess {
 public:
  // `hold_node`, when given, holds nodes as the setup's hook does.
  explicit ServerProcess(int nodes, std::function<std::optional<OwnedFd>(int)> hold_node = nullptr)
      : nodes_file_(testing::TempDir() + "nodes" + std::to_string(getpid())) {
    SetNodes(nodes);
    ServerSetup setup;
    setup.hold_node = std::move(hold_node);
    setup.addresses = {{"127.0.0.1", 0}};
    const std::string file = nodes_file_;
    setup.limits = [file] {
      ServerLimits limits;
      std::ifstream(file) >> limits.nodes;
      return limits;
    };
    setup.serve_call = EchoCall;
    setup.shutdown_grace = 2000ms;
    std::string error;
    auto server = CallServer::Listen(std::move(setup), error);
    EXPECT_NE(server, nullptr) << error;
    port_ = server->port();
    pid_ = fork();
    if (pid_ == 0) _exit(server->Run());
  }
  ~ServerProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  void SetNodes(int nodes) { std::ofstream(nodes_file_) << nodes; }
  // Sends a signal and, for a stop, waits for the server's exit code.
  void Signal(int signal_number) { kill(pid_, signal_number); }
  int WaitExit() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::uint16_t port() const { return port_; }

 private:
  std::string nodes_file_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};

int PidOf(const std::string& line) {
  return line.rfind("pid ", 0) == 0 ? std::stoi(line.substr(4)) : -1;
}

TEST(CallServer, GivesTheLowestFreeNodeAndTurnsAwayACallerWhenAllAreBusy) {
  ServerProcess server(2);
  // One after the other: two calls' processes that ask at once may be given theirs either way.
  const int first = Connect(server.port());
  EXPECT_EQ(ReadLine(first), "node 1");
  const int second = Connect(server.port());
  EXPECT_EQ(ReadLine(second), "node 2");
  const int third = Connect(server.port());
  EXPECT_EQ(ReadLine(third), "All nodes are busy. Please call again later.");
  EXPECT_EQ(ReadLine(third), "<eof>");
  close(third);
  close(first);
  // The hang-up frees node 1 for the next caller.
  EXPECT_TRUE(Eventually([&] {
    const int next = Connect(server.port());
    const bool got = ReadLine(next) == "node 1";
    close(next);
    return got;
  }));
  close(second);
}

// A node held elsewhere is passed over, and the call's own process is given what holds its node
// (the server keeps no hold of its own).
TEST(CallServer, TheCallIsGivenTheHoldOfItsNode) {
  const std::string file = testing::TempDir() + "hold" + std::to_string(getpid());
  std::ofstream(file) << "x";
  ServerProcess server(2, [file](int node) -> std::optional<OwnedFd> {
    if (node == 1) return std::nullopt;  // another program holds node 1
    return OwnedFd(open(file.c_str(), O_RDONLY | O_CLOEXEC));
  });
  const int caller = Connect(server.port());
  EXPECT_EQ(ReadLine(caller), "node 2");
  struct stat expected {};
  ASSERT_EQ(stat(file.c_str(), &expected), 0);
  EXPECT_EQ(ReadLine(caller), "held " + std::to_string(expected.st_ino));
  close(caller);
}

TEST(CallServer, ACallThatEndsTakesItsWholeProcessGroupWithIt) {
  ServerProcess server(1);
  const int caller = Connect(server.port());
  ASSERT_EQ(ReadLine(caller), "node 1");
  Say(caller, "spawn\n");
  const int sleeper = PidOf(ReadLine(caller));
  ASSERT_GT(sleeper, 0);
  EXPECT_FALSE(Gone(sleeper));
  close(caller);
  EXPECT_TRUE(Eventually([&] { return Gone(sleeper); }));
}

TEST(CallServer, ACallKilledOutrightFreesItsNode) {
  ServerProcess server(1);
  const int caller = Connect(server.port());
  ASSERT_EQ(ReadLine(caller), "node 1");
  Say(caller, "self\n");
  const int call = PidOf(ReadLine(caller));
  ASSERT_GT(call, 0);
  kill(call, SIGKILL);
  EXPECT_EQ(ReadLine(caller), "<eof>");
  close(caller);
  EXPECT_TRUE(Eventually([&] {
    const int next = Connect(server.port());
    const bool got = ReadLine(next) == "node 1";
    close(next);
    return got;
  }));
}

TEST(CallServer, HangupReadsTheNumberOfNodesAgain) {
  ServerProcess server(1);
  const int first = Connect(server.port());
  ASSERT_EQ(ReadLine(first), "node 1");
  server.SetNodes(2);
  server.Signal(SIGHUP);
  EXPECT_TRUE(Eventually([&] {
    const int next = Connect(server.port());
    const bool got = ReadLine(next) == "node 2";
    close(next);
    return got;
  }));
  close(first);
}

TEST(CallServer, TerminateEndsEveryCallAndThenTheServer) {
  ServerProcess server(2);
  const int first = Connect(server.port());
  ASSERT_EQ(ReadLine(first), "node 1");
  const int second = Connect(server.port());
  ASSERT_EQ(ReadLine(second), "node 2");
  Say(first, "spawn\n");
  const int sleeper = PidOf(ReadLine(first));
  server.Signal(SIGTERM);
  EXPECT_EQ(server.WaitExit(), 0);
  EXPECT_EQ(ReadLine(first), "<eof>");
  EXPECT_EQ(ReadLine(second), "<eof>");
  EXPECT_TRUE(Eventually([&] { return Gone(sleeper); }));
  close(first);
  close(second);
}

TEST(ListenAddress, Forms) {
  struct Row {
    const char* text;
    bool ok;
    const char* host;
    std::uint16_t port;
  };
  const Row rows[] = {
      {"127.0.0.1:2323", true, "127.0.0.1", 2323},
      {"[::1]:23", true, "::1", 23},
      {"localhost:2424", true, "localhost", 2424},
      // An address is written whole: these leave unsaid which interfaces are meant.
      {":2323", false, "", 0},
      {"2323", false, "", 0},
      {"127.0.0.1", false, "", 0},
      {"::1:2424", false, "", 0},
      {"[localhost]:2424", false, "", 0},
      {"bad host:23", false, "", 0},
      {"127.0.0.1:", false, "", 0},
      {"127.0.0.1:70000", false, "", 0},
      {"127.0.0.1:23x", false, "", 0},
  };
  for (const Row& row : rows) {
    std::string error;
    const auto address = ParseListenAddress(row.text, error);
    ASSERT_EQ(address.has_value(), row.ok) << row.text;
    if (!address) {
      EXPECT_FALSE(error.empty()) << row.text;
      continue;
    }
    EXPECT_EQ(address->host, row.host) << row.text;
    EXPECT_EQ(address->port, row.port) << row.text;
    EXPECT_EQ(ShownAddress(*address), row.text);
  }
}

TEST(NodeSlots, LowestFirstAndAShrinkKeepsBusyNodesUntilFreed) {
  NodeSlots slots(2);
  EXPECT_EQ(slots.Take(), 1);
  EXPECT_EQ(slots.Take(), 2);
  EXPECT_EQ(slots.Take(), std::nullopt);
  slots.Resize(1);
  slots.Free(1);
  EXPECT_EQ(slots.busy(), 1);
  EXPECT_EQ(slots.Take(), 1);
  slots.Free(2);
  slots.Free(1);
  EXPECT_EQ(slots.busy(), 0);
  EXPECT_EQ(slots.Take(), 1);
  EXPECT_EQ(slots.Take(), std::nullopt);
}

}  // namespace
}  // namespace kestovar::board
