#pragma once
// The menu functions of a caller's node, beside the board's own: read a text file, list a
// folder, list a file area, who is on which node, the sysop screen and goodbye, and the caller's
// own download (32, caller_download.h) and upload (33, caller_upload.h). Each takes its
// path from the data line, else asks for it; what a caller views or lists lies in the folders
// open to callers (caller_access.h).
#include <span>
#include <string_view>

#include "board/node/menu_function_entry.h"

namespace kestovar::board {

inline constexpr int kReadTextFile = 10;
inline constexpr int kListFolder = 11;
inline constexpr int kListFileArea = 12;
inline constexpr int kWhoIsOn = 13;
inline constexpr int kSysopScreen = 14;
inline constexpr int kGoodbye = 15;

// Thrown by the goodbye function: the caller ends the call, after the system directory's GOODBYE
// screen (GOODBYE.ANS, or GOODBYE.ASC for a terminal without ANSI) when it is there.
struct CallerSaidGoodbye {};
inline constexpr std::string_view kGoodbyeScreen = "GOODBYE";

std::span<const MenuFunctionEntry> CallerFunctions();

}  // namespace kestovar::board
