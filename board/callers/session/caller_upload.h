#pragma once
// Menu function 33 on a caller's node: receives files from the caller by ZMODEM into the call's
// own folder, then checks each and moves it into the upload directory (the data line less its
// options; none: UploadDirectory of BOARD.CFG) without replacing anything there (a clash gets
// NAME-1.EXT). The directory must be one of the folders open to uploads, or lie inside one; that
// is checked before anything is received. Each file kept gets a one-line description in the
// directory's FILES.BBS unless /D is given. A file cut short never reaches the directory.
#include <string_view>

namespace kestovar::board {

class NodeView;

int CallerUpload(NodeView& node, std::string_view data);

}  // namespace kestovar::board
