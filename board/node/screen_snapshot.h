#pragma once
// The node's screen written out as an ANSI file (PC bytes with ANSI-BBS colour and cursor
// sequences), as the sysop's F12 key saves it: for pictures of the real screens, and for
// showing a screen again with menu function 5.
#include <filesystem>
#include <optional>
#include <string>

#include "board/screen/screen_model.h"

namespace kestovar::board {

inline constexpr std::uint16_t kSnapshotKey = 0x8600;  // F12

// True for the bytes that a text screen cannot show as glyphs, since the screen acts on them.
bool IsActedOn(std::uint8_t byte);

// The whole screen: every cell in its colour, the cursor left where the model has it. A cell
// whose glyph is a byte the screen acts on is written as a blank in its colour.
std::string ScreenToAnsi(const ScreenModel& screen);

// Writes SNAPnnnn.ANS (the first number not taken) into `directory`; the file, or nothing.
std::optional<std::filesystem::path> WriteSnapshot(const ScreenModel& screen,
                                                   const std::filesystem::path& directory);

}  // namespace kestovar::board
