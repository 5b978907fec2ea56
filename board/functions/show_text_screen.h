#pragma once
// Menu function 5: shows a text screen. The data line's first word NAME names NAME.ANS, else
// NAME.ASC, in the system directory (matched case-insensitively); a caller whose terminal has no
// ANSI gets NAME.ASC first, the plain form, and the text of NAME.ANS only when there is no other.
// A SAUCE record and anything after a Ctrl-Z are never shown. A missing or unreadable screen
// shows nothing and is logged.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "board/node/screen_channel.h"
#include "board/system/text_screen.h"

namespace kestovar::board {

class NodeView;

int ShowTextScreen(NodeView& node, std::string_view data);

// Shows one of the board's own screens, when the system directory has it, in the form the
// node's terminals take; a missing screen is no fault (nothing is shown or logged). True when
// shown.
bool ShowBoardScreen(NodeView& node, std::string_view name);

// A text screen as lines for a terminal that is not drawn on screen by screen (before a call's
// node runs): the screen's rows in use in `terminal`'s colours, clipped to its `columns`, or its
// printed text for a teletype. Empty when the system directory does not have it.
std::string TextScreenLines(const std::filesystem::path& system_directory, std::string_view name,
                            const ChannelTerminal& terminal, int columns);

}  // namespace kestovar::board
