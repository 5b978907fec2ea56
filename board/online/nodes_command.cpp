/*
 * Turns the arguments into a system directory, loads that board's settings to learn how many nodes
 * it has, and prints the table of those nodes. Only the table and the help text go to out; notices
 * and failures go to err, so the output can be piped. Bad arguments and a board that cannot be
 * loaded end with different exit codes.
 */
#include "board/online/nodes_command.h"

#include <optional>
#include <ostream>

#include "board/charset/quoted.h"
#include "board/online/node_table.h"
#include "board/online/node_table_text.h"
#include "board/system/arguments.h"
#include "board/system/board_settings.h"
#include "board/system/system_directory.h"
#include "module/module.h"

namespace kestovar::board {
namespace {

constexpr const char* kProgram = "kestovar-board nodes: ";

constexpr const char* kUsage =
    "Usage: kestovar-board nodes [--sysdir DIR]\n"
    "The board's nodes: each one's number, the user on line and since when (or \"waiting for a\n"
    "caller\"), and what the node is doing, from VESPRA.ON.\n"
    "  --sysdir DIR   the system directory (default: $XDG_DATA_HOME/kestovar,\n"
    "                 else ~/.local/share/kestovar)\n"
    "  --help         show this text\n";

}  // namespace

int RunNodesCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                    const std::filesystem::path& shipped_system_directory) {
  std::optional<std::string> given;
  ArgumentReader reader(arguments);
  std::string error;
  while (reader.Next()) {
    const std::string& argument = reader.argument();
    if (argument == "--help") {
      out << kUsage;
      return kExitOrdinary;
    }
    if (argument == "--sysdir") {
      // A repeated --sysdir replaces the earlier one. Without a value, control drops to the usage
      // error below.
      given = reader.Value(error);
      if (given) continue;
    } else {
      error = "no option \"" + QuotedForTerminal(argument) + "\"";
    }
    err << kProgram << error << " (see kestovar-board nodes --help)\n";
    return kExitUsage;
  }
  std::string made;
  const auto directory =
      ResolveSystemDirectory(given, false, shipped_system_directory, made, error);
  if (!made.empty()) err << kProgram << made << '\n';
  // With no directory the settings are not loaded, so error still tells why the directory failed
  // and one check serves both steps.
  const auto settings = directory ? LoadBoardSettings(*directory, error) : std::nullopt;
  if (!settings) {
    err << kProgram << error << '\n';
    return kExitError;
  }
  out << FormatNodeTable(ReadNodeTable(*directory, settings->nodes));
  return kExitOrdinary;
}

}  // namespace kestovar::board
