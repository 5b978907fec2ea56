#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kestovar {

// The menu-function catalogue in memory: the image of KESTOVAR.DAT, zero until first read.
struct CatalogueImage {
  static constexpr std::size_t kSize = 4600;
  static constexpr std::size_t kFirstRecord = 200;
  static constexpr std::size_t kRecordSize = 40;
  static constexpr int kRecords = 110;
  std::array<std::uint8_t, kSize> bytes{};

  // The name of menu function n (empty outside 0 to 109), never read past its record.
  std::string_view Name(int n) const {
    if (n < 0 || n >= kRecords) return {};
    const auto* record = reinterpret_cast<const char*>(bytes.data() + kFirstRecord +
                                                       kRecordSize * static_cast<std::size_t>(n));
    std::size_t length = 0;
    while (length < kRecordSize && record[length] != '\0') ++length;
    return {record, length};
  }
};

// State of the sysop screen that lives as long as the module.
struct SysopScreenState {
  static constexpr std::size_t kPromptSize = 80;
  std::array<char, kPromptSize> prompt{};  // shared by every prompt of the screen
  int current_item = 1;                    // 1 to 7
  bool open = false;                       // a sysop screen is running (guards MenuKeyHook)
};

}  // namespace kestovar
