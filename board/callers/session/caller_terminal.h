#pragma once
// How a caller's terminal is written to, from what the greeting found. A terminal that answered
// no cursor report has no ANSI: it is a teletype and gets the printed text alone. A Unicode
// terminal emulator by its type (xterm, screen, tmux, rxvt, konsole, gnome, linux: they all take
// them) gets its 16 colours as 90-97 / 100-107 and the cursor hidden while a frame draws. Every
// other terminal (ansi, ansi-bbs, pcansi, syncterm, avatar, an unknown type or none) gets plain
// ANSI-BBS only: bright foregrounds bold, bright backgrounds blinking, as on a PC.
#include "board/callers/connection/caller_connection.h"
#include "board/callers/telnet/caller_charset.h"
#include "board/node/screen_channel.h"

namespace kestovar::board {

ChannelTerminal CallerTerminal(const CallerGreeting& greeting, CallerCharset charset);

}  // namespace kestovar::board
