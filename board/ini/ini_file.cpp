// Placeholder: not built yet; replaced by the real implementation.
#include "board/ini/ini_file.h"

namespace kestovar::board {
void ReadIniValue(const std::filesystem::path&, std::string_view, std::span<char> destination) {
  if (!destination.empty()) destination[0] = '\0';
}
}  // namespace kestovar::board
