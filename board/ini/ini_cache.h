#pragma once
// INI files kept parsed between key reads.
#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "board/ini/ini_file.h"
#include "board/ini/ini_values.h"

namespace kestovar::board {

// The INI files a host reads, each read and parsed once and read again only when it changed
// (another file, size, modification or change time), so that the 124 key reads of a compile
// cost one read of the file however long it is.
class IniFileCache {
 public:
  // ReadIniValue (ini_file.h) with the file read only when it changed. Throws IniFileUnreadable
  // when the file is there but cannot be read.
  void Read(const std::filesystem::path& file, std::string_view key, std::span<char> destination);

 private:
  // What tells one state of a file from another without reading it.
  struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    bool operator==(const FileIdentity& other) const;
  };
  // The identity of a file from its status; throws when it is not a plain file.
  static FileIdentity IdentityOf(const std::filesystem::path& file, const struct stat& info);
  struct CachedFile {
    FileIdentity identity;
    IniValues values;
  };
  // The parsed file, read again when it changed; nullptr when the file is missing.
  const IniValues* Values(const std::filesystem::path& file);

  std::map<std::filesystem::path, CachedFile> files_;
};

// The whole file; nullopt when it is missing. Throws IniFileUnreadable when it is there but
// cannot be read: a directory, a device or pipe, no permission, a read error.
std::optional<std::string> ReadWholeIniFile(const std::filesystem::path& file);

}  // namespace kestovar::board
