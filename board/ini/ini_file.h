#pragma once
// Reading the keys of INI files, as HostIniRead does on this machine.
#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <span>
#include <stdexcept>
#include <string_view>

#include "board/ini/ini_text.h"

namespace kestovar::board {

// Thrown when an INI file is there but cannot be read (a directory, no permission, a read
// error). The message names the file and says what is wrong, in the sysop's words.
class IniFileUnreadable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The INI files a host reads, each read and parsed once and read again only when it changed
// (another file, size, modification or change time), so that the 124 key reads of a compile
// cost one read of the file however long it is.
class IniFileCache {
 public:
  // Writes the value of `key` (see IniText), cut to destination.size() - 1 bytes, and one zero
  // byte; bytes behind the terminator are left as they were. A missing file or key gives the
  // empty text. Throws IniFileUnreadable when the file is there but cannot be read.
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
    IniText text;
  };
  // The parsed text of `file`, read again when it changed; nullptr when the file is missing.
  const IniText* Text(const std::filesystem::path& file);

  std::map<std::filesystem::path, CachedFile> files_;
};

// One read of one key with nothing kept: IniFileCache::Read on a cache of its own.
void ReadIniValue(const std::filesystem::path& file, std::string_view key,
                  std::span<char> destination);

}  // namespace kestovar::board
