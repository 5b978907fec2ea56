/*
 * Turns the arguments of kestovar into a CommandLine, or into one error message, and holds the
 * --help text. Parsing goes in two steps: a loop takes the arguments one by one and checks each
 * value by itself, then the tests after it refuse combinations that do not go together. Nothing is
 * run or opened here; main acts on the result. The usage text is written by hand, so a changed
 * option or limit must be changed in both functions.
 */
#include "board/app/command_line.h"

#include <charconv>

#include "board/charset/quoted.h"

namespace kestovar::board {

std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& arguments,
                                            std::string& error) {
  CommandLine line;
  // Set by --init, --user, --trace and --node, for the --check test after the loop. --sysdir
  // leaves it alone because --check takes that option too.
  bool session_option = false;  // an option that only a run of the module takes
  ArgumentReader reader(arguments);
  while (reader.Next()) {
    const std::string& argument = reader.argument();
    if (!reader.IsOption()) {
      line.words.push_back(argument);
      continue;
    }
    // Fetches the value that belongs to the current option. The callers test whether there is one,
    // not whether its text is empty. A repeated option overwrites the earlier value, so the last
    // one counts.
    auto value = [&] { return reader.Value(error); };
    // Does not end the parsing: a bad option after --help still makes the whole line fail.
    if (argument == "--help") {
      line.help = true;
    } else if (argument == "--version") {
      line.version = true;
    } else if (argument == "--check") {
      line.check = true;
    } else if (argument == "--values") {
      line.values = true;
    } else if (argument == "--init") {
      line.init = true;
      session_option = true;
    } else if (argument == "--sysdir") {
      if (!(line.system_directory = value())) return std::nullopt;
    } else if (argument == "--user") {
      if (!(line.user = value())) return std::nullopt;
      session_option = true;
      // The length is counted in bytes, so a letter that takes two bytes in UTF-8 counts twice.
      if (line.user->empty() || line.user->size() > 35) {
        error = "--user needs a name of 1 to 35 characters";
        return std::nullopt;
      }
    } else if (argument == "--trace") {
      if (!(line.trace = value())) return std::nullopt;
      session_option = true;
    } else if (argument == "--node") {
      session_option = true;
      line.node_given = true;
      const auto text = value();
      if (!text) return std::nullopt;
      const auto [end, failure] =
          std::from_chars(text->data(), text->data() + text->size(), line.node);
      // The number must use up the whole text: "12x" stops at the x and is refused, as are "",
      // "+5", "0" and "251". Run later compares the node with the number of nodes the board really
      // has.
      if (failure != std::errc() || end != text->data() + text->size() || line.node < 1 ||
          line.node > 250) {
        error = "--node needs a node number from 1 to 250";
        return std::nullopt;
      }
    } else {
      error = "unknown option " + QuotedForTerminal(argument) + " (see kestovar --help)";
      return std::nullopt;
    }
  }
  if (line.words.size() > 2) {
    error = "at most two words for the module: WORD and PATH (see kestovar --help)";
    return std::nullopt;
  }
  // The combinations are tested only now because options may come in any order: "--values --check"
  // is as good as "--check --values".
  if (line.values && !line.check) {
    error = "--values goes with --check";
    return std::nullopt;
  }
  // Comes before the --init test, so "--check --init" is answered with this message.
  if (line.check && (session_option || !line.words.empty())) {
    error = "--check takes only --values and --sysdir DIR (see kestovar --help)";
    return std::nullopt;
  }
  if (line.init && !line.system_directory) {
    error = "--init goes with --sysdir DIR";
    return std::nullopt;
  }
  return line;
}

std::string UsageText() {
  // Printed exactly as it stands, spaces and line breaks included. The text starts right behind
  // the opening parenthesis so that no empty line comes first.
  return R"(Usage: kestovar [OPTION]... [--] [WORD [PATH]]
       kestovar --check [--values] [--sysdir DIR]
Runs the Kestovar sysop toolkit on a local node in this terminal, or checks
its configuration.

WORD and PATH are handed to the module as they are typed:
  run             the sysop screen
  v PATH          view a text file
  d PATH          view a directory
  off             end at once (and unload a resident instance)
  anything else,  stay resident: the board's status screen, where
  or nothing      Alt-X opens the sysop screen, Alt-J the DOS shell,
                  and Alt-Q or F10 ends the session

F12 saves the screen as SNAPnnnn.ANS in the system directory at any time.

Options:
  --sysdir DIR    the system directory (default: $XDG_DATA_HOME/kestovar,
                  else ~/.local/share/kestovar, made from the shipped one on
                  the first run)
  --init          with --sysdir: make DIR from the shipped one if it is missing;
                  without a terminal only that (kestovar --sysdir DIR --init off)
  --node N        the node number (1 to the Nodes of BOARD.CFG; default the
                  lowest one no other program of the board holds)
  --user NAME     the user on line (default: Sysop, the local sysop)
  --trace FILE    write one JSON line per host operation to FILE
  --check         read KESTOVAR.INI as the module does and report, one line
                  each, what it probably does not mean (unknown or repeated
                  keys, flags, numbers, cut texts, colour codes, positions,
                  background screens, hot keys); needs no terminal and
                  writes no file. Exit code 0 when clean, 1 with findings
  --values        with --check: first list every key and what the module
                  gets for it
  --help          show this text
  --version       show the version

Exit codes: 0 the ordinary end; 3 the resident end, after the session ended;
1 an error; 2 a bad command line; 128+N stopped by signal N.
)";
}

}  // namespace kestovar::board
