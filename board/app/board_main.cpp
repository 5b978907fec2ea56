// kestovar-board: the board's own commands beside the local console. See kestovar-board --help.
#include <sys/stat.h>

#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "board/backup/backup_command.h"
#include "board/callers/login/user_command.h"
#include "board/callers/serve/serve_command.h"
#include "board/callers/spy/spy_command.h"
#include "board/callers/ssh/hostkey_command.h"
#include "board/charset/quoted.h"
#include "board/online/nodes_command.h"
#include "board/system/arguments.h"
#include "board/system/system_directory.h"
#include "module/module.h"

namespace {

using namespace kestovar::board;

using Arguments = std::vector<std::string>;

int User(const Arguments& arguments) {
  return RunUserCommand(arguments, {std::cin, std::cout, std::cerr, ShippedSystemDirectory()});
}

int Nodes(const Arguments& arguments) {
  return RunNodesCommand(arguments, std::cout, std::cerr, ShippedSystemDirectory());
}

int Serve(const Arguments& arguments) {
  return RunServeCommand(arguments, std::cout, std::cerr, ShippedSystemDirectory());
}

int HostKey(const Arguments& arguments) {
  return RunHostKeyCommand(arguments, std::cout, std::cerr, ShippedSystemDirectory());
}

int Spy(const Arguments& arguments) {
  return RunSpyCommand(arguments, std::cout, std::cerr, ShippedSystemDirectory());
}

int Backup(const Arguments& arguments) {
  return RunBackupCommand(arguments, std::cout, std::cerr, ShippedSystemDirectory());
}

int Restore(const Arguments& arguments) {
  return RunRestoreCommand(arguments, std::cout, std::cerr, ShippedSystemDirectory());
}

// One row per command: the word, what it does (for --help), and what runs it with the
// arguments after the word.
struct Subcommand {
  std::string_view word;
  std::string_view summary;
  int (*run)(const Arguments&);
};
constexpr Subcommand kSubcommands[] = {
    {"user", "add, list, change or remove the board's users (user --help)", User},
    {"nodes", "who is on which node, and what each node is doing (nodes --help)", Nodes},
    {"serve", "open the board to callers over telnet and SSH (serve --help)", Serve},
    {"hostkey", "the fingerprint of the board's SSH host key (hostkey --help)", HostKey},
    {"spy", "this terminal at a caller's node, as its sysop; Ctrl-] detaches (spy --help)", Spy},
    {"backup", "copy the board's state to a new folder, callers on line or not (backup --help)",
     Backup},
    {"restore", "bring a backup back, with no caller on line (restore --help)", Restore},
};

std::string BoardUsageText() {
  std::string text =
      "Usage: kestovar-board [--sysdir DIR] COMMAND [ARGUMENT]...\n"
      "       kestovar-board --help | --version\n"
      "The system directory is --sysdir DIR (before or after the command), else\n"
      "$KESTOVAR_SYSDIR, else $XDG_DATA_HOME/kestovar or ~/.local/share/kestovar.\n"
      "The board's commands:\n";
  for (const auto& subcommand : kSubcommands) {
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
  Arguments arguments(argv + 1, argv + argc);
  // The global options may come before the command too; each command reads them after its word.
  Arguments global;
  while (arguments.size() >= 2 && arguments[0] == "--sysdir") {
    global.insert(global.end(), arguments.begin(), arguments.begin() + 2);
    arguments.erase(arguments.begin(), arguments.begin() + 2);
  }
  if (arguments.size() == 1 && arguments[0] == "--sysdir") {
    std::cerr << "kestovar-board: --sysdir needs a directory (see kestovar-board --help)\n";
    return kExitUsage;
  }
  if (!global.empty() && arguments.empty()) {
    std::cerr << BoardUsageText();
    return kExitUsage;
  }
  if (arguments.empty()) {
    std::cerr << BoardUsageText();
    return kExitUsage;
  }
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
        Arguments rest = global;
        rest.insert(rest.end(), arguments.begin() + 1, arguments.end());
        return subcommand.run(rest);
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
