// Placeholder: not built yet; replaced by the real implementation.
#include "board/pc/linux_file_system.h"

namespace kestovar::board {
LinuxFileSystem::LinuxFileSystem(DriveTable drives) : drives_(std::move(drives)) {}
std::optional<std::filesystem::path> LinuxFileSystem::Resolve(std::string_view dos_path) const {
  return std::filesystem::path(dos_path);
}
bool LinuxFileSystem::FileExists(std::string_view) { return false; }
std::unique_ptr<pc::DirSearch> LinuxFileSystem::FindFirst(std::string_view, std::uint8_t, pc::DirEntry&) { return nullptr; }
std::unique_ptr<pc::TextReader> LinuxFileSystem::OpenTextRead(std::string_view) { return nullptr; }
std::unique_ptr<pc::TextWriter> LinuxFileSystem::OpenTextWrite(std::string_view) { return nullptr; }
std::unique_ptr<pc::BinaryFile> LinuxFileSystem::OpenBinary(std::string_view, pc::BinaryMode) { return nullptr; }
bool LinuxFileSystem::ReplaceFile(std::string_view, std::span<const std::uint8_t>) { return false; }
}  // namespace kestovar::board
