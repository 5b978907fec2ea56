#pragma once
// Menu function 32 on a caller's node: sends files to the caller by ZMODEM over the caller's
// telnet connection. The files are named as on a local node (/F=PATH up to the next " /", plain
// words, else the caller is asked) and must lie in the folders open to callers. A file larger
// than the caller's download kilobytes left today is refused before anything is sent. Each file
// sent whole counts its kilobytes (each one begun counts whole) as downloaded; a file cut short
// counts nothing. One log line per file; a summary for the caller after.
#include <string_view>

namespace kestovar::board {

class NodeView;

int CallerDownload(NodeView& node, std::string_view data);

}  // namespace kestovar::board
