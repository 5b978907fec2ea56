#pragma once
// What a file area holds as a caller is shown it: its files (no folders, no hidden files, not
// FILES.BBS itself) by DOS name, with size, date and the description FILES.BBS gives them; a
// FILES.BBS line whose file is not there is left out.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "board/system/board_settings.h"

namespace kestovar::board {

struct AreaFile {
  std::string dos_name;  // as the directory search gives it (short_names.h)
  std::string linux_name;
  std::uint64_t size = 0;
  std::time_t modified = 0;
  std::string description;  // PC character set; empty when FILES.BBS has no line for it
};

// The files of `folder`, sorted by DOS name.
std::vector<AreaFile> ReadAreaFiles(const std::filesystem::path& folder);

// The areas a caller at `level` sees, in the order of BOARD.CFG.
std::vector<const FileArea*> AreasFor(const BoardSettings& settings, std::int16_t level);

}  // namespace kestovar::board
