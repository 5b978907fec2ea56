#pragma once
// Menu function 32, download on a local node: copies the named files into the node's download
// folder (DownloadDirectory of BOARD.CFG, one folder per node) with a progress bar, and counts
// their kilobytes as downloaded. Files are named by /F=PATH (up to the next " /", so blanks may
// be part of it) or as plain words; with none, the sysop is asked for them. Other options
// (/A /I /N /Q /T) change nothing here. The copy never replaces, empties or removes a file
// (see board/pc/file_copy.h).
#include <string_view>

namespace kestovar::board {

class Node;

int Download(Node& node, std::string_view data);

}  // namespace kestovar::board
