// The board's programs start with the descriptors, environment and limits they are given and no
// more of the board's, in a group of their own.
#include "board/platform/launch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace kestovar::board {
namespace {

// Runs `script` under /bin/sh with its output on a pipe; what it wrote, or "not started: ...".
// The script's input is a pipe too, closed once the program has started.
std::string OutputOf(const std::string& script, LaunchOptions options = {}) {
  int ends[2], input[2];
  if (pipe2(ends, O_CLOEXEC) != 0 || pipe2(input, O_CLOEXEC) != 0) return "no pipe";
  options.argv = {"/bin/sh", "-c", script};
  options.descriptors = {{1, ends[1]}, {0, input[0]}};
  std::string error;
  const pid_t pid = Launch(options, error);
  close(input[0]);
  close(input[1]);
  close(ends[1]);
  std::string output;
  char buffer[256];
  for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;) output.append(buffer, got);
  close(ends[0]);
  if (pid < 0) return "not started: " + error;
  waitpid(pid, nullptr, 0);
  return output;
}

TEST(Launch, TheProgramHasOnlyTheDescriptorsItIsGiven) {
  // The board's own descriptors, open and not close-on-exec (its standard error among them),
  // must not reach the program.
  const int board_file = open("/dev/null", O_RDONLY);
  ASSERT_GE(board_file, 0);
  EXPECT_EQ(OutputOf("ls /proc/$$/fd"), "0\n1\n");
  close(board_file);
}

TEST(Launch, TheProgramRunsInAGroupOfItsOwnWithTheEnvironmentAndLimitsGiven) {
  LaunchOptions options;
  options.environment = std::vector<std::string>{"ONLY=this"};
  options.limits = {{RLIMIT_FSIZE, 4096}};
  options.directory = "/proc";
  // The script reads its input to its end first: the limits are set by then.
  EXPECT_EQ(OutputOf("cat >/dev/null; [ $(cut -d' ' -f5 /proc/$$/stat) -eq $$ ] && echo own group; "
                     "echo \"$ONLY ${HOME:-no home}\"; pwd; "
                     "grep 'Max file size' /proc/$$/limits | tr -s ' ' | cut -d' ' -f1-6",
                     options),
            "own group\nthis no home\n/proc\nMax file size 4096 4096 bytes\n");
}

TEST(Launch, AProgramThatCannotStartIsReported) {
  LaunchOptions options;
  options.argv = {"/nonexistent/program"};
  std::string error;
  EXPECT_EQ(Launch(options, error), -1);
  EXPECT_NE(error.find("/nonexistent/program"), std::string::npos) << error;
  options.argv.clear();
  EXPECT_EQ(Launch(options, error), -1);
}

}  // namespace
}  // namespace kestovar::board
