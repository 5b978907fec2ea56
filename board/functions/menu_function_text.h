#pragma once
// What the menu functions share: the words of a data line and
// texts between the sysop's PC screen and Linux.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/system/system_directory.h"

namespace kestovar::board {

class NodeView;

// The blank-separated words of a data line.
std::vector<std::string> Words(std::string_view text);
// The words of `text`, where blanks in double quotes belong to the word ("with space.txt", or
// D:\"with space.txt"); the quotes themselves are left out, and one left open runs to the end.
std::vector<std::string> QuotedWords(std::string_view text);

// PC bytes typed by the sysop as a Linux path (UTF-8).
std::string TypedPath(std::string_view typed);

// A Linux name shown on the PC screen: unmapped characters and control bytes become '?'.
std::string ShownName(const std::string& name);

// Shows PC text on the node's screen.
void Say(NodeView& node, std::string_view text);
// A line break, then the texts.
void SayLine(NodeView& node, std::string_view first, std::string_view second = {});

}  // namespace kestovar::board
