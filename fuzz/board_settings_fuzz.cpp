// Arbitrary bytes as BOARD.CFG: either settings the board can run with, or an error that names
// the file and the line; and the host records built from good settings hold what they say. The
// configuration check agrees: no problem for settings the board takes, and its first problem (if
// any) on the line the board stops at.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "board/system/board_settings.h"
#include "board/system/web_tls_files.h"
#include "host/bytes.h"

namespace {

using kestovar::board::BoardSettings;

// The number of the line an error names, or 0 when it names none.
int ErrorLine(std::string_view error) {
  // Has to match the file name that the entry point hands to the parser, since the error is
  // expected to start with it.
  constexpr std::string_view kPrefix = "BOARD.CFG line ";
  if (!error.starts_with(kPrefix)) return 0;
  error.remove_prefix(kPrefix.size());
  int line = 0;
  while (!error.empty() && error.front() >= '0' && error.front() <= '9') {
    line = line * 10 + (error.front() - '0');
    // Stops before the next multiplication could overflow an int: at most 16777216 * 10 + 9 is
    // ever computed. A larger number counts as no line.
    if (line > 1 << 24) return 0;
    error.remove_prefix(1);
  }
  return error.starts_with(": ") ? line : 0;
}

// Traps unless the settings keep their ranges and the records built from them read back the same
// values.
void CheckRecords(const BoardSettings& settings) {
  if (settings.nodes < 1 || settings.nodes > 250) __builtin_trap();
  if (settings.board_name.empty() || settings.board_name.size() > 40) __builtin_trap();
  if (settings.levels.empty()) __builtin_trap();
  for (const auto& [letter, root] : settings.drives.roots) {
    if (letter < 'A' || letter > 'Z' || !root.is_absolute()) __builtin_trap();
  }
  const auto config = kestovar::board::BuildHostConfig(settings);
  const std::size_t upload = kestovar::host_config::kUploadDirectory;
  // The directory's field ends where the node count begins. A length equal to the capacity is
  // refused too, because the closing zero checked below needs a byte.
  const std::size_t capacity = kestovar::host_config::kNodeCount - upload;
  if (settings.upload_directory.empty() || settings.upload_directory.size() >= capacity) {
    __builtin_trap();
  }
  // A plain char may be signed: byte 0x82 would be -126 on one side and 130 on the other without
  // the cast.
  const auto same_byte = [](char c, std::uint8_t byte) {
    return static_cast<std::uint8_t>(c) == byte;
  };
  if (!std::equal(settings.upload_directory.begin(), settings.upload_directory.end(),
                  config.begin() + static_cast<std::ptrdiff_t>(upload), same_byte) ||
      config[upload + settings.upload_directory.size()] != 0) {
    __builtin_trap();
  }
  if (kestovar::GetInt16(config, kestovar::host_config::kNodeCount) != settings.nodes) {
    __builtin_trap();
  }
  const auto limits = kestovar::board::BuildHostLimits(settings);
  // Checked before the loop, whose spans rely on one whole entry for each level.
  if (limits.size() != settings.levels.size() * kestovar::limit_entry::kSize) __builtin_trap();
  for (std::size_t i = 0; i < settings.levels.size(); ++i) {
    const std::span<const std::uint8_t> entry(limits.data() + i * kestovar::limit_entry::kSize,
                                              kestovar::limit_entry::kSize);
    if (kestovar::GetInt16(entry, kestovar::limit_entry::kLevel) != settings.levels[i].level ||
        kestovar::GetInt16(entry, kestovar::limit_entry::kKilobyteLimit) !=
            settings.levels[i].daily_kilobytes) {
      __builtin_trap();
    }
    // Compares with the earlier levels only, which still meets each pair once, so a repeated level
    // traps.
    for (std::size_t j = 0; j < i; ++j) {
      if (settings.levels[j].level == settings.levels[i].level) __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto settings = kestovar::board::ParseBoardSettings(text, "BOARD.CFG", "/sys", error);
  const auto problems = kestovar::board::CheckBoardSettings(text, "/sys");
  if (settings) {
    // The check also looks at the TLS files the lines name, which reading the lines does not.
    const auto file_problems = kestovar::board::CheckWebTlsFiles(settings->web_tls);
    if (!error.empty() || problems.size() != file_problems.size()) __builtin_trap();
    CheckRecords(*settings);
    return 0;
  }
  const int line = ErrorLine(error);
  const auto lines = 1 + std::count(text.begin(), text.end(), '\n');
  if (line < 1 || line > lines) __builtin_trap();
  // (No line problem: the settings were refused as a whole, as file areas can be.)
  if (!problems.empty() && problems.front().line != line) __builtin_trap();
  return 0;
}
