#pragma once
// The text screens of menu function 5: ANSI or plain text files, of which the part before a
// Ctrl-Z is shown and a SAUCE record (with its comment block) never is.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestovar::board {

// Only this much of a screen file is read.
inline constexpr std::size_t kLargestScreen = 1 << 20;

// The bytes of a text screen that are shown: up to the first Ctrl-Z, without a SAUCE record.
std::string_view ShownPartOfScreen(std::string_view file);

// The first kLargestScreen bytes of a screen file; nullopt when nothing could be read from it.
std::optional<std::string> ReadTextScreen(const std::filesystem::path& file);

// Which form of a text screen is looked for first.
enum class ScreenForm { kAnsi, kPlain };

// The file that menu function 5 shows for the screen `name`: NAME.ANS, else NAME.ASC (the other
// way round for the plain form), in the system directory, each matched exactly first and then
// case-insensitively.
std::optional<std::filesystem::path> FindTextScreen(const std::filesystem::path& system_directory,
                                                    std::string_view name,
                                                    ScreenForm first = ScreenForm::kAnsi);

}  // namespace kestovar::board
