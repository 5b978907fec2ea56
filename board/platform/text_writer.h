#pragma once
// Files written in DOS text mode.
#include <filesystem>
#include <memory>

#include "pc/platform.h"

namespace kestovar::board {

// Creates or empties a regular file ("w+") for writing in text mode: each '\n' is written as
// CR LF. nullptr when it cannot be opened.
std::unique_ptr<pc::TextWriter> OpenTextWriter(const std::filesystem::path& path);

}  // namespace kestovar::board
