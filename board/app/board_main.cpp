// kestovar-board: the board's own commands beside the local console. See kestovar-board --help.
#include <sys/stat.h>

#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "board/callers/login/user_command.h"
#include "board/callers/serve/serve_command.h"
#include "board/callers/spy/spy_command.h"
#include "board/callers/ssh/hostkey_command.h"
#include "board/charset/quoted.h"
#include "board/online/nodes_command.h"
#include "board/system/arguments.h"
#include "module/module.h"

namespace {

using namespace kestovar::board;

using Arguments = std::vector<std::string>;

// These five wrappers give the commands the one signature that a kSubcommands row can hold,
// binding the streams and KESTOVAR_SHIPPED_SYSDIR here. This one also hands over std::cin, as its
// command takes an input stream.
int User(const Arguments& arguments) {
  return RunUserCommand(arguments, {std::cin, std::cout, std::cerr, KESTOVAR_SHIPPED_SYSDIR});
}

int Nodes(const Arguments& arguments) {
  return RunNodesCommand(arguments, std::cout, std::cerr, KESTOVAR_SHIPPED_SYSDIR);
}

int Serve(const Arguments& arguments) {
  return RunServeCommand(arguments, std::cout, std::cerr, KESTOVAR_SHIPPED_SYSDIR);
}

int HostKey(const Arguments& arguments) {
  return RunHostKeyCommand(arguments, std::cout, std::cerr, KESTOVAR_SHIPPED_SYSDIR);
}

int Spy(const Arguments& arguments) {
  return RunSpyCommand(arguments, std::cout, std::cerr, KESTOVAR_SHIPPED_SYSDIR);
}

// One row per command: the word, what it does (for --help), and what runs it with the
// arguments after the word.
struct Subcommand {
  std::string_view word;
  std::string_view summary;
  int (*run)(const Arguments&);
};
// Both the --help text and the dispatch in main read this table, so a new row is enough to have a
// command listed and run. Rows are printed in this order.
constexpr Subcommand kSubcommands[] = {
    {"user", "add, list, change or remove the board's users (user --help)", User},
    {"nodes", "who is on which node, and what each node is doing (nodes --help)", Nodes},
    {"serve", "open the board to callers over telnet and SSH (serve --help)", Serve},
    {"hostkey", "the fingerprint of the board's SSH host key (hostkey --help)", HostKey},
    {"spy", "this terminal at a caller's node, as its sysop; Ctrl-] detaches (spy --help)", Spy},
};

std::string BoardUsageText() {
  std::string text =
      "Usage: kestovar-board COMMAND [ARGUMENT]...\n"
      "       kestovar-board --help | --version\n"
      "The board's commands:\n";
  for (const auto& subcommand : kSubcommands) {
    // Pads the word to 10 columns: "user" gets 6 spaces, "hostkey" 3. A word must stay shorter
    // than 10 to keep a gap; past 10 the unsigned difference would wrap to a huge count.
    text += "  " + std::string(subcommand.word) + std::string(10 - subcommand.word.size(), ' ') +
            std::string(subcommand.summary) + "\n";
  }
  text += "\nExit codes: 0 done, 1 failed, 2 a bad command line.\n";
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  // What the board makes (users, logs, work files) is its user's alone, whatever the shell set.
  umask(077);
  const Arguments arguments(argv + 1, argv + argc);
  // With no command the usage text is an error message, so it goes to standard error; asked for
  // with --help, it goes to standard output.
  if (arguments.empty()) {
    std::cerr << BoardUsageText();
    return kExitUsage;
  }
  // Just the first word is compared with --help and --version, so in "user --help" the option is
  // left for the command itself.
  const std::string& word = arguments[0];
  if (word == "--help") {
    std::cout << BoardUsageText();
    return kExitOrdinary;
  }
  if (word == "--version") {
    std::cout << "kestovar-board " << kestovar::kVersion << '\n';
    return kExitOrdinary;
  }
  for (const auto& subcommand : kSubcommands) {
    if (word == subcommand.word) {
      try {
        // The command gets the arguments without its own word. A std::exception it lets out
        // becomes a message and kExitError here rather than ending the program through
        // std::terminate.
        return subcommand.run(Arguments(arguments.begin() + 1, arguments.end()));
      } catch (const std::exception& failure) {
        std::cerr << "kestovar-board: stopped: " << failure.what() << '\n';
        return kExitError;
      }
    }
  }
  std::cerr << "kestovar-board: no command " << '"' << QuotedForTerminal(word) << '"'
            << " (see kestovar-board --help)\n";
  return kExitUsage;
}
