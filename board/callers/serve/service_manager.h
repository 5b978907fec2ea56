#pragma once
// What serve says to, and takes from, the service manager that started it: the readiness and
// status messages of the notify protocol (a datagram to $NOTIFY_SOCKET), and the listening
// sockets it hands over ($LISTEN_FDS from descriptor 3 on, for the process $LISTEN_PID). Outside
// a service manager both do nothing.
#include <string_view>
#include <vector>

#include "board/callers/serve/call_server.h"

namespace kestovar::board {

// Sends `state` ("READY=1", "RELOADING=1", "STATUS=...", newline-separated) to the manager;
// false when there is none or it could not be told.
bool NotifyServiceManager(std::string_view state);

// The names of the ways in, as LISTEN_FDNAMES gives them (FileDescriptorName= of a socket unit).
inline constexpr const char* kTelnetName = "telnet";
inline constexpr const char* kSshName = "ssh";
inline constexpr const char* kWebName = "web";

// The listening sockets handed to this process, each made close-on-exec; one named "ssh" takes
// SSH callers, one named "web" web callers, any other telnet ones. The variables are removed so
// that nothing started later takes them for its own.
std::vector<ListeningSocket> HandedOverSockets();

}  // namespace kestovar::board
