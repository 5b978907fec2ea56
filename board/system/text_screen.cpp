/*
 * Finds a screen's file by name and form, loads its leading bytes, and cuts out the part to show.
 * The functions share no state; ShownPartOfScreen returns a view into the caller's bytes, which
 * must outlive it.
 */
#include "board/system/text_screen.h"

#include "board/system/system_directory.h"

#include <algorithm>
#include <fstream>

namespace kestovar::board {
namespace {

constexpr std::size_t kSauceSize = 128;
constexpr std::size_t kSauceCommentCount = 104;  // offset of the number of comment lines
constexpr std::size_t kCommentLineSize = 64;
constexpr std::size_t kReadBlock = 64 * 1024;

}  // namespace

std::string_view ShownPartOfScreen(std::string_view file) {
  if (file.size() >= kSauceSize && file.substr(file.size() - kSauceSize, 7) == "SAUCE00") {
    std::size_t end = file.size() - kSauceSize;
    // Read as unsigned, since a signed char would turn a count above 127 negative. A count of 2
    // makes a block of 5 + 64 * 2 = 133 bytes right before the record.
    const auto comments = static_cast<unsigned char>(file[end + kSauceCommentCount]);
    const std::size_t block = 5 + kCommentLineSize * comments;
    if (comments > 0 && end >= block && file.substr(end - block, 5) == "COMNT") end -= block;
    file = file.substr(0, end);
  }
  // Without a Ctrl-Z, find gives npos and substr keeps everything.
  return file.substr(0, file.find('\x1a'));
}

// Reads as far as the file goes, in blocks, so that a small screen costs a small buffer.
std::optional<std::string> ReadTextScreen(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes;
  // A short read sets the stream's fail state, which ends the loop after gcount has trimmed the
  // unused tail.
  while (in && bytes.size() < kLargestScreen) {
    const std::size_t have = bytes.size();
    bytes.resize(std::min(kLargestScreen, have + kReadBlock));
    in.read(bytes.data() + have, static_cast<std::streamsize>(bytes.size() - have));
    bytes.resize(have + static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad() || bytes.empty()) return std::nullopt;
  return bytes;
}

std::optional<std::filesystem::path> FindTextScreen(const std::filesystem::path& system_directory,
                                                    std::string_view name, ScreenForm first) {
  const bool plain = first == ScreenForm::kPlain;
  auto file = FindInDirectory(system_directory, std::string(name) + (plain ? ".ASC" : ".ANS"));
  if (!file)
    file = FindInDirectory(system_directory, std::string(name) + (plain ? ".ANS" : ".ASC"));
  return file;
}

}  // namespace kestovar::board
