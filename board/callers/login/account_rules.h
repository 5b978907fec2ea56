#pragma once
// The rules for a new user's name and for a password, the same at a caller's registration and
// for the sysop's kestovar-board user. Both are what a caller's line input can type: printable
// ASCII.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestovar::board {

inline constexpr std::size_t kMaxUserNameLength = 35;
// What a caller types at the name prompt to register; no user may have it as a name.
inline constexpr std::string_view kRegisterWord = "NEW";

// Empty when `name` may be a new user's name: 1 to 35 printable ASCII characters, no blank at
// either end, and not the word that registers (in any case). Else why not, as a sentence.
std::string NewUserNameProblem(std::string_view name);

inline constexpr std::size_t kMaxPasswordLength = 128;

// Empty when `password` may be a new password: `min_length` to 128 printable ASCII characters.
// Else why not.
std::string PasswordProblem(std::string_view password, std::size_t min_length = 1);

// The names reserved whatever BOARD.CFG says: the local console's user and the usual names of a
// system's own accounts. No caller may register one of them, nor a ReservedName, in any case.
inline constexpr std::string_view kAlwaysReservedNames[] = {"Sysop", "root", "admin", "NEW"};
bool IsReservedName(std::string_view name, const std::vector<std::string>& more);

// True when `text` is the word that registers, in any case.
bool IsRegisterWord(std::string_view text);

}  // namespace kestovar::board
