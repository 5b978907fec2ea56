#pragma once
// The configuration record seen as the bytes of its compiled image (KESTOVAR.BCF).
#include <cstdint>
#include <span>

#include "config/config_record.h"

namespace kestovar {

// The record's 4749 bytes, in image order.
inline std::span<std::uint8_t, kConfigRecordSize> RecordBytes(ConfigRecord& record) {
  return std::span<std::uint8_t, kConfigRecordSize>(reinterpret_cast<std::uint8_t*>(&record),
                                                    kConfigRecordSize);
}

inline std::span<const std::uint8_t, kConfigRecordSize> RecordBytes(const ConfigRecord& record) {
  return std::span<const std::uint8_t, kConfigRecordSize>(
      reinterpret_cast<const std::uint8_t*>(&record), kConfigRecordSize);
}

}  // namespace kestovar
