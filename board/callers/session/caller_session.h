#pragma once
// A logged-in caller's session: a node on the caller's connection (the caller channel, in the
// character set chosen and at the size the terminal reported), the module loaded resident on it
// so that its hooks are live, then the caller menu. The user's record is saved when the session
// ends, however it ends: goodbye, time up, idle, a hang-up or a stop signal; the caller is told
// why where the line still stands. The node's per-call folder is emptied at the end.
#include <csignal>
#include <filesystem>

#include "board/callers/session/caller_call.h"

namespace kestovar::board {

// The folder of node `node` for what a call receives.
std::filesystem::path CallFolder(const std::filesystem::path& system_directory, int node);

struct CallerSessionSetup {
  std::filesystem::path system_directory;
  BoardSettings settings;
  const volatile std::sig_atomic_t* stop = nullptr;  // set by a signal handler
};

// Runs the session; its result is the call's exit code (0 for an ordinary end).
int RunCallerSession(CallerSession& session, const CallerSessionSetup& setup);

}  // namespace kestovar::board
