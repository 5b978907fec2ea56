#pragma once
// File stamps in the DOS packed form.
#include <cstdint>
#include <ctime>

namespace kestovar::board {

// Date: (year - 1980) << 9 | month << 5 | day. Time: hour << 11 | minute << 5 | second / 2.
struct DosStamp {
  std::uint16_t date = 0;
  std::uint16_t time = 0;
  friend bool operator==(const DosStamp&, const DosStamp&) = default;
};

inline constexpr DosStamp kFirstDosStamp{0x0021, 0x0000};  // 1980-01-01 00:00:00
inline constexpr DosStamp kLastDosStamp{0xFF9F, 0xBF7D};   // 2107-12-31 23:59:58

// Packs a broken-down local time; a time before 1980 gives the first stamp, one after 2107 the
// last.
DosStamp PackDosStamp(const std::tm& local);

// The stamp of a moment, in the local time zone.
DosStamp DosStampOf(std::time_t moment);

}  // namespace kestovar::board
