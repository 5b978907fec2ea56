#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "board/terminal/terminal.h"

namespace kestovar::board {
namespace {

constexpr std::string_view kEnterScreen = "\x1b[?1049h";
constexpr std::string_view kLeaveScreen = "\x1b[0m\x1b[?25h\x1b[?1049l";

// A pseudo-terminal: the test holds the master side, the Terminal gets the slave side.
class Pty {
 public:
  Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
      throw std::runtime_error("no pseudo-terminal");
    }
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    if (slave_ < 0) throw std::runtime_error("cannot open the pseudo-terminal");
  }
  ~Pty() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  int slave() const { return slave_; }
  void CloseMaster() {
    close(master_);
    master_ = -1;
  }
  void Type(std::string_view bytes) const {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What the terminal side wrote so far.
  std::string Output() const {
    std::string bytes;
    char chunk[4096];
    pollfd readable{master_, POLLIN, 0};
    while (poll(&readable, 1, 100) > 0 && (readable.revents & POLLIN)) {
      const ssize_t got = read(master_, chunk, sizeof chunk);
      if (got <= 0) break;
      bytes.append(chunk, static_cast<std::size_t>(got));
    }
    return bytes;
  }
  termios Mode() const {
    termios mode{};
    tcgetattr(slave_, &mode);
    return mode;
  }
  bool Cooked() const {
    const termios mode = Mode();
    return (mode.c_lflag & ICANON) && (mode.c_lflag & ECHO) && (mode.c_lflag & ISIG);
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

bool Raw(const termios& mode) {
  return !(mode.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) && !(mode.c_iflag & (ICRNL | IXON));
}

TEST(Terminal, RefusesWhatIsNotATerminal) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  std::string error;
  EXPECT_EQ(Terminal::Open(pipe_fds[0], pipe_fds[1], &error), nullptr);
  EXPECT_EQ(error, "standard input is not a terminal");
  Pty pty;
  EXPECT_EQ(Terminal::Open(pty.slave(), pipe_fds[1], &error), nullptr);
  EXPECT_EQ(error, "standard output is not a terminal");
  EXPECT_TRUE(pty.Cooked());
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

TEST(Terminal, RawWhileOpenAndPutBackAfter) {
  Pty pty;
  ASSERT_TRUE(pty.Cooked());
  {
    std::string error;
    const auto terminal = Terminal::Open(pty.slave(), pty.slave(), &error);
    ASSERT_NE(terminal, nullptr) << error;
    EXPECT_TRUE(Raw(pty.Mode()));
    EXPECT_EQ(pty.Output(), kEnterScreen);
    EXPECT_EQ(Terminal::Open(pty.slave(), pty.slave(), &error), nullptr) << "one at a time";

    EXPECT_FALSE(terminal->WaitReadable(0));
    EXPECT_EQ(terminal->ReadAvailable(), "");
    pty.Type("a\x03\r\x1b[A");  // Ctrl-C is a key, CR stays CR
    EXPECT_TRUE(terminal->WaitReadable(1000));
    EXPECT_EQ(terminal->ReadAvailable(), "a\x03\r\x1b[A");
    terminal->Write("drawn");
    EXPECT_EQ(pty.Output(), "drawn");

    terminal->Suspend();
    EXPECT_TRUE(pty.Cooked());
    EXPECT_EQ(pty.Output(), kLeaveScreen);
    terminal->Resume();
    EXPECT_TRUE(Raw(pty.Mode()));
    EXPECT_EQ(pty.Output(), kEnterScreen);
  }
  EXPECT_TRUE(pty.Cooked());
  EXPECT_EQ(pty.Output(), kLeaveScreen);
}

TEST(Terminal, SizeIsTheWindowSize) {
  Pty pty;
  winsize size{};
  size.ws_col = 132;
  size.ws_row = 43;
  ASSERT_EQ(ioctl(pty.slave(), TIOCSWINSZ, &size), 0);
  const auto terminal = Terminal::Open(pty.slave(), pty.slave(), nullptr);
  ASSERT_NE(terminal, nullptr);
  EXPECT_EQ(terminal->Size(), std::make_pair(132, 43));
}

TEST(Terminal, HangUpIsTheEndOfInput) {
  Pty pty;
  const auto terminal = Terminal::Open(pty.slave(), pty.slave(), nullptr);
  ASSERT_NE(terminal, nullptr);
  pty.CloseMaster();
  EXPECT_TRUE(terminal->WaitReadable(1000));
  EXPECT_EQ(terminal->ReadAvailable(), "");
  EXPECT_TRUE(terminal->AtEnd());
}

volatile std::sig_atomic_t g_hangups = 0;

// A board that handles a signal itself (to save its records and end the session) still gets it,
// after the terminal has been put back; what it draws after that is dropped.
TEST(Terminal, SignalTheBoardHandlesComesAfterThePutBack) {
  struct sigaction board_handler {};
  board_handler.sa_handler = [](int) { g_hangups = g_hangups + 1; };
  sigemptyset(&board_handler.sa_mask);
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGHUP, &board_handler, &before), 0);
  Pty pty;
  {
    const auto terminal = Terminal::Open(pty.slave(), pty.slave(), nullptr);
    ASSERT_NE(terminal, nullptr);
    pty.Output();
    raise(SIGHUP);
    EXPECT_EQ(g_hangups, 1);
    EXPECT_TRUE(pty.Cooked());
    terminal->Write("late frame");
    EXPECT_EQ(pty.Output(), kLeaveScreen);
  }
  EXPECT_EQ(pty.Output(), "") << "put back once";
  sigaction(SIGHUP, &before, nullptr);
}

// The program's last words land on the ordinary screen, after the board's own is left: on an
// ordinary end, and after a signal the board handles has put the terminal back.
TEST(Terminal, LastWordsComeAfterLeavingTheScreen) {
  struct sigaction board_handler {};
  board_handler.sa_handler = [](int) {};
  sigemptyset(&board_handler.sa_mask);
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGHUP, &board_handler, &before), 0);
  for (const bool signalled : {false, true}) {
    Pty pty;
    {
      const auto terminal = Terminal::Open(pty.slave(), pty.slave(), nullptr);
      ASSERT_NE(terminal, nullptr);
      pty.Output();
      if (signalled) raise(SIGHUP);
      terminal->Leave("File does not Exist !");
      EXPECT_TRUE(pty.Cooked());
      EXPECT_EQ(pty.Output(), std::string(kLeaveScreen) + "File does not Exist !")
          << (signalled ? "after a signal" : "ordinary end");
    }
    EXPECT_EQ(pty.Output(), "") << "put back once";
  }
  sigaction(SIGHUP, &before, nullptr);
}

// The ways out that skip the destructor, each in a child process: the terminal is put back
// and the process ends as it would have.
TEST(Terminal, PutBackOnSignalsExitAndTerminate) {
  struct Row {
    const char* label;
    void (*end)();
    int signal;  // the signal the child dies of, or 0 for an exit with status 3
  };
  const Row rows[] = {
      {"SIGINT", [] { raise(SIGINT); }, SIGINT},
      {"SIGTERM", [] { raise(SIGTERM); }, SIGTERM},
      {"SIGHUP", [] { raise(SIGHUP); }, SIGHUP},
      {"exit", [] { std::exit(3); }, 0},
      {"std::terminate", [] { std::terminate(); }, SIGABRT},
  };
  for (const Row& row : rows) {
    Pty pty;
    std::fflush(nullptr);  // the child must not repeat what the parent has buffered
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Never destroyed (kept in a static pointer, so not a leak either): only the hooks of the
      // Terminal can put the terminal back.
      static const Terminal* terminal = Terminal::Open(pty.slave(), pty.slave(), nullptr).release();
      if (!terminal || !Raw(pty.Mode())) _exit(99);
      row.end();
      _exit(98);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (row.signal != 0) {
      ASSERT_TRUE(WIFSIGNALED(status)) << row.label << " status " << status;
      EXPECT_EQ(WTERMSIG(status), row.signal) << row.label;
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << row.label;
      EXPECT_EQ(WEXITSTATUS(status), 3) << row.label;
    }
    EXPECT_TRUE(pty.Cooked()) << row.label;
    const std::string output = pty.Output();
    EXPECT_NE(output.find(kLeaveScreen), std::string::npos) << row.label;
  }
}

}  // namespace
}  // namespace kestovar::board
