// KESTOVAR.INI compiled into the record and its image KESTOVAR.BCF, and the loader that decides
// whether the image is current.
#include "config/config_loader.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/config_image.h"
#include "config/config_keys.h"
#include "console/colour_print.h"
#include "console/key_input.h"
#include "host/bytes.h"
#include "host/format.h"

namespace kestovar {
namespace {

using config_keys::Kind;

constexpr std::string_view kIniName = "KESTOVAR.INI";
constexpr std::string_view kImageName = "KESTOVAR.BCF";

// The size of the value buffer into which numbers and flags are read.
constexpr std::size_t kValueBuffer = 80;

// The copyright line of the banner (at most 24 characters).
constexpr std::string_view kCopyrightLine = "(c) 2026 Kestovar team";
static_assert(kCopyrightLine.size() <= 24);

std::string SystemFile(Host& host, std::string_view name) {
  std::string path = host.HostSysPath();
  path += name;
  return path;
}

// The bytes `size` long at `offset` of the record, as a destination for HostIniRead.
std::span<char> FieldBytes(ConfigRecord& record, std::size_t offset, std::size_t size) {
  return {reinterpret_cast<char*>(RecordBytes(record).data() + offset), size};
}

// Reads one key through the value buffer, or straight into its field for a text, and stores it.
void ReadKeyInto(Host& host, const std::string& ini_path, std::string_view key, Kind kind,
                 ConfigRecord& record, std::size_t offset, std::size_t read_size) {
  if (kind == Kind::kText) {
    host.HostIniRead(ini_path, key, FieldBytes(record, offset, read_size));
    return;
  }
  // Bytes behind the read size stay zero, so the conversion always finds a terminator.
  std::array<char, kValueBuffer> value{};
  host.HostIniRead(ini_path, key, std::span<char>(value.data(), read_size));
  const std::string_view text(value.data());
  const auto bytes = RecordBytes(record);
  if (kind == Kind::kFlag) {
    bytes[offset] = text == "Yes" ? 1 : 0;
  } else {
    PutInt16(bytes, offset, static_cast<std::int16_t>(std::atoi(value.data())));
  }
}

// The stamp as one number that orders by date first and by time within a day.
std::uint32_t StampOrder(std::uint16_t date, std::uint16_t time) {
  return (std::uint32_t{date} << 16) | time;
}

// The missing-INI report; ends the run.
[[noreturn]] void ReportMissingIni(Host& host) {
  ShowBanner(host);
  host.HostPrint("The INI file has not been found! Please check if KESTOVAR.INI is\n");
  host.HostPrint("in your ProBoard System directory.\n\n");
  PressEnter(host);
  host.HostPrint("\f");
  host.HostExit();
}

// Reads the compiled image over the record; a short image fills only the leading part.
void ReadImage(Host& host, const std::string& image_path, ConfigRecord& record) {
  auto file = host.OpenBinary(image_path, pc::BinaryMode::kRead);
  if (!file) return;  // the record stays as it stood
  file->Read(RecordBytes(record));
  file->Close();
}

}  // namespace

void LoadConfig(Module& module) {
  Host& host = module.host;
  ConfigRecord& record = module.config;
  const std::string ini_path = SystemFile(host, kIniName);
  if (!host.FileExists(ini_path)) ReportMissingIni(host);

  pc::DirEntry ini_entry;
  host.FindFirst(ini_path, pc::kAttrDirectory, ini_entry);

  const std::string image_path = SystemFile(host, kImageName);
  if (!host.FileExists(image_path)) {
    record.IniDate = ini_entry.date;
    record.IniTime = ini_entry.time;
    CompileConfig(module);
  } else {
    ReadImage(host, image_path, record);
  }

  if (StampOrder(ini_entry.date, ini_entry.time) > StampOrder(record.IniDate, record.IniTime)) {
    record.IniDate = ini_entry.date;
    record.IniTime = ini_entry.time;
    CompileConfig(module);
  }

  SelectIdleRoutine(module, static_cast<std::uint8_t>(record.OperatingSystem & 0xFF));
}

void CompileConfig(Module& module) {
  Host& host = module.host;
  ConfigRecord& record = module.config;
  const std::string ini_path = SystemFile(host, kIniName);

  for (const config_keys::SingleKey& entry : config_keys::kSingleKeys) {
    ReadKeyInto(host, ini_path, entry.name, entry.kind, record, entry.offset, entry.read_size);
  }
  for (int item = config_keys::kFirstItem; item <= config_keys::kLastItem; ++item) {
    for (const config_keys::ItemKey& entry : config_keys::kItemKeys) {
      const std::string key = Format(entry.format, item);
      const std::size_t slot = entry.offset + static_cast<std::size_t>(item) * entry.slot_size;
      ReadKeyInto(host, ini_path, key, entry.kind, record, slot, entry.read_size);
    }
  }

  // A new file renamed over the old one: a node reading the image never sees it torn. When
  // this fails, the record as compiled stays in force and the old image stays as it was.
  host.ReplaceFile(SystemFile(host, kImageName), RecordBytes(record));
}

void ShowBanner(Host& host) {
  host.HostSetColor(0x0F);
  host.HostPrint(Format("\nKestovar %s", kVersion));
  host.HostSetColor(0x07);
  host.HostPrint(" \xC4\xC4 ");
  host.HostPrint(kCopyrightLine);
  host.HostSetColor(0x07);
  host.HostPrint("\n\nWarning! The Sysop installed this PEX incorrect.\n");
}

}  // namespace kestovar
