#pragma once
// The command line of the kestovar program:
//   kestovar [--sysdir DIR [--init]] [--node N] [--user NAME] [--trace FILE] [--] [WORD [PATH]]
//   kestovar --check [--values] [--sysdir DIR]
#include <optional>
#include <string>
#include <vector>

#include "board/system/arguments.h"

namespace kestovar::board {

struct CommandLine {
  std::optional<std::string> system_directory;
  bool init = false;  // make --sysdir from the shipped system directory when it is missing
  int node = 1;
  bool node_given = false;  // --node: that node or none; else the lowest free one
  std::optional<std::string> user;
  std::optional<std::string> trace;
  bool help = false;
  bool version = false;
  bool check = false;              // check KESTOVAR.INI instead of running the module
  bool values = false;             // with check: list every key's value as well
  std::vector<std::string> words;  // the module's argument elements 1 and 2, exactly as typed
};

// nullopt and a message on a bad command line.
std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& arguments,
                                            std::string& error);

// The --help text.
std::string UsageText();

}  // namespace kestovar::board
