#pragma once
// One caller's call over SSH, in the call's own process: the handshake with the board's host
// key, the login by the board's users (the SSH user name is the board's user; a password, by
// either method, or a public key the sysop listed for the user; the name NEW registers on the
// terminal when the board takes new callers), then a shell on a terminal and nothing else.
// Commands, subsystems, forwarding and X11 are refused and logged.
#include <filesystem>

#include "board/callers/session/caller_call.h"

namespace kestovar::board {

// Runs the call on `socket` (taken over): the handshake and the login, then the session on the
// node `setup` gives; the call's exit code.
int ServeSshCall(int socket, const std::filesystem::path& host_key, const CallSetup& setup);

}  // namespace kestovar::board
