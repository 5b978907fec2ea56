#pragma once
// Menu function 32, download on a local node: copies the named files into the node's download
// folder (DownloadDirectory of BOARD.CFG, one folder per node) with a progress bar, and counts
// their kilobytes as downloaded. Files are named by /F=PATH (up to the next " /", so blanks may
// be part of it) or as plain words; with none, the sysop is asked for them. Other options
// (/A /I /N /Q /T) change nothing here. The copy never replaces, empties or removes a file
// (see board/platform/file_copy.h).
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace kestovar::board {

class NodeView;

int Download(NodeView& node, std::string_view data);

// The files a download's data line names; with none, those the user is asked for (empty when
// the answer is empty too). A caller's download takes them the same way.
std::vector<std::string> NamesToDownload(NodeView& node, std::string_view data);

// The longest answer to the prompt: room for a long name (a kept upload's may be 220).
inline constexpr int kLongestNamesTyped = 250;

// How long the result of a download stays on the screen before the module goes on.
inline constexpr std::chrono::milliseconds kDownloadResultPause{1500};

}  // namespace kestovar::board
