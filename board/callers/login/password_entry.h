#pragma once
// How the sysop's commands read a new password: from the terminal, typed twice without echo, or
// (for scripts) one line of standard input. Never from the command line.
#include <istream>
#include <optional>
#include <string>
#include <string_view>

#include "board/callers/login/secret.h"

namespace kestovar::board {

// A password typed at the controlling terminal (/dev/tty) after `prompt`, without echo, and
// again after a second prompt; nullopt and a message when the two differ or there is no
// terminal. Ctrl-C or a stop signal while it waits gives the terminal back as it was first.
std::optional<Secret> ReadNewPasswordFromTerminal(std::string_view prompt, std::string& error);

// One line of `in` (its line break, and a CR before it, taken off); nullopt and a message at
// the end of the input.
std::optional<Secret> ReadPasswordLine(std::istream& in, std::string& error);

}  // namespace kestovar::board
