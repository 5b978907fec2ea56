#pragma once
// The first seconds of a call: the board's telnet offers, the caller's terminal type, and a
// probe that tells whether the terminal speaks ANSI at all and whether it takes UTF-8.
#include <chrono>
#include <optional>
#include <string>

#include "board/callers/connection/caller_connection.h"
#include "board/callers/telnet/telnet_channel.h"

namespace kestovar::board {

class TelnetConnection;

// Makes the offers, waits for the terminal type and then for the answer to the probe, each at most
// as long as `waits` says.
CallerGreeting GreetCaller(TelnetConnection& connection, GreetingWaits waits = {});

// The probe: a carriage return, a zero-width character in UTF-8, and a request for the cursor
// position. A UTF-8 terminal reports column 1; one that takes bytes as glyphs reports a later one.
inline constexpr std::string_view kCharsetProbe = "\r\xE2\x80\x8B\x1b[6n";
// Clears whatever the probe left visible: with ANSI, by erasing the line; without (a terminal that
// shows the probe's bytes, or some of them), by printing blanks over them.
inline constexpr std::string_view kProbeCleanup = "\r\x1b[K";
inline constexpr std::string_view kPlainProbeCleanup = "\r        \r";

// Finds a cursor position report (ESC [ row ; column R) in `data`, removes it, and returns its
// column.
std::optional<int> TakeCursorReport(std::string& data);

}  // namespace kestovar::board
