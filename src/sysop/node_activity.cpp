// The node activity file VESPRA.ON: one 31-byte record per node, shared by all nodes of the
// system and written without a lock; and the OS/2 session title.
#include "sysop/node_activity.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/bytes.h"

namespace kestovar {
namespace {

constexpr std::size_t kRecordSize = kNodeActivityRecordSize;
constexpr std::size_t kTextLimit = kNodeActivityTextLimit;
constexpr int kAttempts = 10;
constexpr std::size_t kTitleLimit = 12;
constexpr std::uint16_t kOs2Absent = 0x4010;

// The text up to its first zero byte, as a zero-ended string would be read.
std::string_view ZeroEnded(std::string_view text) {
  return text.substr(0, text.find('\0'));
}

// The node's record: the first 30 characters of the text, then zero bytes.
std::array<std::uint8_t, kRecordSize> MakeRecord(std::string_view text) {
  std::array<std::uint8_t, kRecordSize> record{};
  const std::string_view kept = ZeroEnded(text).substr(0, kTextLimit);
  std::copy(kept.begin(), kept.end(), record.begin());
  return record;
}

// Creates the missing file holding one empty record per node. The file is made exclusively, so
// it never empties a file another node has just made; when that node won the race, its file is
// used. The records are filled by writing the last byte of the last record alone: every record
// ends in a zero byte, so this write can never overwrite a record another node has written into
// the new file in the meantime, and the gap before it reads as zero bytes. Returns false when
// there is no file to open afterwards.
bool CreateEmptyFile(Host& host, const std::string& path) {
  auto file = host.OpenBinary(path, pc::BinaryMode::kCreateExclusive);
  if (!file) return host.FileExists(path);
  const std::int16_t nodes = GetInt16(host.HostConfig(), host_config::kNodeCount);
  if (nodes > 0) {
    const std::uint8_t zero = 0;
    file->Seek(kRecordSize * static_cast<std::size_t>(nodes) - 1);
    file->Write(std::span<const std::uint8_t>(&zero, 1));
  }
  file->Close();
  return true;
}

}  // namespace

// Writes the node's activity record: up to ten attempts, each one open for update, one seek and
// one 31-byte write; 1 when the whole record was stored.
int SetNodeActivity(Module& module, std::string_view text) {
  Host& host = module.host;
  const std::string path = host.HostSysPath() + kNodeActivityFile;
  if (IsOs2(host) == 1 && host.EnvironmentHas("OS2DOING")) SetSessionTitle(host, text);

  const std::int16_t node = host.HostNodeNumber();
  if (node < 1) return 0;  // no record belongs to it
  const std::uint64_t offset = kRecordSize * static_cast<std::uint64_t>(node - 1);
  const auto record = MakeRecord(text);

  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (!host.FileExists(path) && !CreateEmptyFile(host, path)) return 0;
    auto file = host.OpenBinary(path, pc::BinaryMode::kUpdate);
    if (!file) continue;
    const bool placed = file->Seek(offset);
    const std::size_t written = placed ? file->Write(record) : 0;
    const bool closed = file->Close();
    if (written == kRecordSize && closed) return 1;
  }
  return 0;
}

// OS/2 answers its installation check by changing AX.
int IsOs2(Host& host) {
  return host.Os2InstallCheck() != kOs2Absent ? 1 : 0;
}

// The session title is the first 12 characters of the text.
void SetSessionTitle(Host& host, std::string_view text) {
  host.SetSessionTitle(ZeroEnded(text).substr(0, kTitleLimit));
}

std::string NodeActivityText(std::span<const std::uint8_t> file, int node) {
  if (node < 1) return {};
  const std::size_t offset = kRecordSize * static_cast<std::size_t>(node - 1);
  if (file.size() < offset + kRecordSize) return {};
  const auto record = file.subspan(offset, kRecordSize);
  const auto end = std::find(record.begin(), record.end(), std::uint8_t{0});
  if (end == record.end()) return {};
  return std::string(record.begin(), end);
}

}  // namespace kestovar
