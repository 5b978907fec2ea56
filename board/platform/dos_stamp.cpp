/*
 * Packs times into DOS stamps, clamping those outside 1980 to 2107, whose years would not fit the
 * seven bits.
 */
#include "board/platform/dos_stamp.h"

#include <algorithm>

namespace kestovar::board {

DosStamp PackDosStamp(const std::tm& local) {
  const long long year = static_cast<long long>(local.tm_year) + 1900;
  if (year < 1980) return kFirstDosStamp;
  if (year > 2107) return kLastDosStamp;
  const int second = std::min(local.tm_sec, 59);  // a leap second packs as :58
  // tm_mon counts from 0, so 2024-03-15 packs as 44 << 9 | 3 << 5 | 15 = 586Fh.
  const auto date =
      static_cast<std::uint16_t>((year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
  const auto time =
      static_cast<std::uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | second / 2);
  return {date, time};
}

DosStamp DosStampOf(std::time_t moment) {
  std::tm local{};
  // Conversion fails for years too large for tm_year; the sign tells which end.
  if (localtime_r(&moment, &local) == nullptr) return moment < 0 ? kFirstDosStamp : kLastDosStamp;
  return PackDosStamp(local);
}

}  // namespace kestovar::board
