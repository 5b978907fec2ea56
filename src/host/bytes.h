#pragma once
// Little-endian fields of the host's byte records, read and written at their offsets. A field
// that would lie outside the record reads as 0 and is not written.
#include <cstddef>
#include <cstdint>
#include <span>

namespace kestovar {

inline std::int16_t GetInt16(std::span<const std::uint8_t> record, std::size_t offset) {
  if (offset + 2 > record.size()) return 0;
  return static_cast<std::int16_t>(record[offset] | (record[offset + 1] << 8));
}

inline std::int32_t GetInt32(std::span<const std::uint8_t> record, std::size_t offset) {
  if (offset + 4 > record.size()) return 0;
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{record[offset + i]} << (8 * i);
  return static_cast<std::int32_t>(value);
}

inline void PutInt16(std::span<std::uint8_t> record, std::size_t offset, std::int16_t value) {
  if (offset + 2 > record.size()) return;
  const auto bits = static_cast<std::uint16_t>(value);
  record[offset] = static_cast<std::uint8_t>(bits & 0xFF);
  record[offset + 1] = static_cast<std::uint8_t>(bits >> 8);
}

inline void PutInt32(std::span<std::uint8_t> record, std::size_t offset, std::int32_t value) {
  if (offset + 4 > record.size()) return;
  const auto bits = static_cast<std::uint32_t>(value);
  for (std::size_t i = 0; i < 4; ++i) {
    record[offset + i] = static_cast<std::uint8_t>(bits >> (8 * i));
  }
}

// Offsets in the host's records.
namespace user_record {
inline constexpr std::size_t kSecurityLevel = 0x60;         // int16
inline constexpr std::size_t kTimeUsed = 0x234;             // int32
inline constexpr std::size_t kKilobytesDownloaded = 0x374;  // int32
inline constexpr std::size_t kMinimumSize = 0x378;
}  // namespace user_record

namespace limit_entry {
inline constexpr std::size_t kSize = 28;
inline constexpr std::size_t kLevel = 0;          // int16
inline constexpr std::size_t kKilobyteLimit = 4;  // int16
}  // namespace limit_entry

namespace host_config {
inline constexpr std::size_t kUploadDirectory = 0x12C;  // text
inline constexpr std::size_t kNodeCount = 0x1BC;        // int16
inline constexpr std::size_t kMinimumSize = 0x1BE;
}  // namespace host_config

}  // namespace kestovar
