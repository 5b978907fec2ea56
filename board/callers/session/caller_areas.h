#pragma once
// The caller's file areas (the menu's file item): the numbered areas the caller's level sees;
// in an area its files a page at a time with size, date and description, numbers that tag and
// untag them, D to send those tagged by ZMODEM (the kilobytes they count shown first) and U to
// upload into the area when its folder is open to uploads.
#include <string_view>

namespace kestovar::board {

class NodeView;

int CallerFileAreas(NodeView& node, std::string_view data);

}  // namespace kestovar::board
