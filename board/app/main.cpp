// kestovar: runs the module on a local node in the current terminal. See kestovar --help.
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "board/app/command_line.h"
#include "board/app/resident_session.h"
#include "board/app/terminal_console.h"
#include "board/charset/quoted.h"
#include "board/check/check_command.h"
#include "board/functions/menu_functions.h"
#include "board/node/node.h"
#include "board/online/online_session.h"
#include "board/platform/signal_flags.h"
#include "board/system/node_numbers.h"
#include "board/system/system_directory.h"
#include "board/system/user_store.h"
#include "module/module.h"

namespace {

namespace fs = std::filesystem;
using namespace kestovar::board;

constexpr const char* kLocalSysop = "Sysop";
constexpr const char* kLocalHolder = "the local console (kestovar)";
constexpr const char* kNeedsTerminal =
    "standard input and output must be a terminal (kestovar runs the local console)";

int Fail(const std::string& message, int code = kExitError) {
  std::cerr << "kestovar: " << message << '\n';
  return code;
}

// A path or a name from the command line or the file system, safe to show in a message.
std::string Shown(const fs::path& path) {
  return QuotedForTerminal(path.string());
}

bool HasTerminal() {
  return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
}

// The words that ask the module to end at once.
bool EndsAtOnce(const std::vector<std::string>& words) {
  return words.empty() || words[0] == "off" || words[0] == "OFF" || words[0] == "Off";
}

// `note` is set to what is to be said once the terminal is given back (the full screen would
// hide anything said before).
int Run(const CommandLine& line, std::string& note) {
  // --init prepares a system directory even where there is no terminal, as in a script.
  const bool has_terminal = HasTerminal();
  if (!has_terminal && !line.init) {
    return Fail(kNeedsTerminal);
  }
  std::string error;
  const auto directory = ResolveSystemDirectory(line.system_directory, line.init,
                                                KESTOVAR_SHIPPED_SYSDIR, note, error);
  if (!directory) return Fail(error);
  if (!has_terminal) {
    std::cerr << "kestovar: "
              << (note.empty() ? "the system directory " + Shown(*directory) + " is there already"
                               : note)
              << '\n';
    note.clear();
    if (EndsAtOnce(line.words)) return kExitOrdinary;
    return Fail(kNeedsTerminal);
  }
  auto settings = LoadBoardSettings(*directory, error);
  if (!settings) return Fail(error);
  if (line.node > settings->nodes) {
    return Fail("node " + std::to_string(line.node) + " is not on this board: BOARD.CFG has " +
                    std::to_string(settings->nodes) + " node(s)",
                kExitUsage);
  }
  // The node is this program's alone until it ends, whoever else uses the system directory.
  auto hold = line.node_given
                  ? NodeHold::Take(*directory, line.node, kLocalHolder, error)
                  : NodeHold::TakeFree(*directory, settings->nodes, kLocalHolder, error);
  if (!hold) return Fail(error);
  const auto node_number = static_cast<std::int16_t>(hold->node());
  if (!PrepareNodeFolders(*directory, node_number, *settings, error)) return Fail(error);
  auto users = UserStore::Open(*directory / kUserDatabaseFile, error);
  if (!users) return Fail(error);
  const std::string name = line.user.value_or(kLocalSysop);
  const auto level = line.user ? settings->new_user_level : settings->sysop_level;
  auto user = users->LoadOrCreate(name, level, LocalDay(), error);
  if (!user) return Fail(error);
  std::optional<TraceWriter> trace;
  if (line.trace) {
    trace.emplace(*line.trace);
    if (!trace->ok()) return Fail(Shown(*line.trace) + ": cannot write the trace");
  }

  // A stop signal has the node stop at its next operation: the user record is saved and the
  // terminal restored on the way out. A resize has the screen drawn anew.
  CatchStopSignals();
  CatchResize();
  // The empty polls of the module's escape wait sleep some 25 microseconds each; without this
  // the kernel may stretch each to 75, and 1000 of them would take a tenth of a second.
  prctl(PR_SET_TIMERSLACK, 1UL);
  auto terminal = Terminal::Open(STDIN_FILENO, STDOUT_FILENO, &error);
  if (!terminal) return Fail(error);
  const auto [columns, rows] = terminal->Size();
  if (columns != 0 && (columns < 80 || rows < 25)) {
    terminal.reset();
    std::cerr << "kestovar: this terminal is " << columns << " x " << rows
              << "; the board's screen is 80 x 25, so part of it will not show\n";
    sleep(2);
    terminal = Terminal::Open(STDIN_FILENO, STDOUT_FILENO, &error);
    if (!terminal) return Fail(error);
  }
  TerminalConsole console(std::move(terminal), STDIN_FILENO);

  NodeSetup setup;
  setup.menu_functions = RunMenuFunction;
  setup.system_directory = *directory;
  setup.node_number = node_number;
  setup.settings = std::move(*settings);
  setup.users = &*users;
  setup.user = std::move(*user);
  setup.trace = trace ? &*trace : nullptr;
  setup.stop = StopSignal();
  setup.resized = Resized();
  if (const char* shell = std::getenv("SHELL"); shell != nullptr && *shell == '/')
    setup.shell = shell;
  Node node(console, std::move(setup));
  node.Log("Session started: " + name);
  // Who is on this node, for the nodes table; removed when Run returns, however it does.
  const OnlineSession on_line(NodeWorkFolder(*directory, node_number), name,
                              SessionChannel::kConsole);
  if (!on_line.ok()) node.Log(on_line.error());
  int code = kExitOrdinary;
  try {
    const int result = node.RunModule(line.words);
    if (result == kestovar::RunEnding::kResident) {
      RunResidentSession(node);
      code = kExitResident;
    }
  } catch (const SessionStopped&) {
    code = *StopSignal() != 0 ? kExitSignal + *StopSignal() : kExitError;
  }
  const bool saved = node.SaveUser();
  node.Log(code >= kExitSignal ? "Session stopped by a signal" : "Session ended");
  node.UnloadResidentInstances();
  // What the module last drew stays on the terminal, as the sysop's last sight of the run.
  console.terminal().Leave(node.LastPage());
  if (!saved) std::cerr << "kestovar: the user record could not be saved (see ACTIVITY.LOG)\n";
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  // What the board makes (users, logs, work files) is its user's alone, whatever the shell set.
  umask(077);
  std::string error;
  const auto line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!line) return Fail(error, kExitUsage);
  if (line->check && !line->help && !line->version) {
    return RunConfigCheck(line->system_directory, line->values, std::cout, std::cerr);
  }
  if (line->help) {
    std::cout << UsageText();
    return kExitOrdinary;
  }
  if (line->version) {
    std::cout << "kestovar " << kestovar::kVersion << '\n';
    return kExitOrdinary;
  }
  std::string note;
  int code = kExitError;
  try {
    code = Run(*line, note);
  } catch (const std::exception& failure) {
    code = Fail(std::string("stopped: ") + failure.what());
  }
  // On a line of its own: the module's last screen may leave the cursor anywhere.
  if (!note.empty()) std::cerr << "\nkestovar: " << note << '\n';
  return code;
}
