#pragma once
// The data lines of the copying menu functions, taken apart. Blanks separate words; an option is
// "/" and one letter (/A, /D, ...). A path given with /F= runs to the next " /" or to the end of
// the line, so it may hold blanks; so may the directory of an upload, which is everything but
// the options.
#include <string>
#include <string_view>
#include <vector>

namespace kestovar::board {

// The files a download line names: each /F=PATH and each plain word, in order.
std::vector<std::string> DownloadNames(std::string_view data);

// What an upload line asks for: the target directory ("" for none) and whether each file gets a
// description (no /D).
struct UploadLine {
  std::string directory;
  bool describe = true;
};
UploadLine ParseUploadLine(std::string_view data);

}  // namespace kestovar::board
