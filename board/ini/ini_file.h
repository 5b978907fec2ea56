#pragma once
// Reading one key of an INI text, as HostIniRead does on this machine.
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestovar::board {

// Thrown when an INI file is there but cannot be read (a directory, no permission, a read
// error). The message names the file and says what is wrong, in the sysop's words.
class IniFileUnreadable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes the value of `key` (matched case-insensitively, the first match winning), cut to
// destination.size() - 1 bytes, and one zero byte; bytes behind the terminator are left as they
// were. A missing file or key gives the empty text. Values of a UTF-8 file are converted to the
// PC character set; any other file is taken byte for byte. Throws IniFileUnreadable when the file
// is there but cannot be read. One read of the file: IniFileCache keeps it for many keys.
void ReadIniValue(const std::filesystem::path& file, std::string_view key,
                  std::span<char> destination);

// The whole file, or nothing when it is missing or cannot be read.
std::optional<std::string> ReadIniBytes(const std::filesystem::path& file);

// One line of an INI text as the reader sees it.
struct IniLine {
  enum class Kind {
    kIgnored,   // blank, a ";" comment or a "[section]"
    kPair,      // "key = value"
    kNotAPair,  // anything else: ignored as well
  };
  Kind kind = Kind::kIgnored;
  std::string_view key;    // blanks around it dropped
  std::string_view value;  // blanks around it dropped, a pair of surrounding double quotes removed
};

// What `line` (without its line feed; a trailing carriage return is dropped) holds.
IniLine ParseIniLine(std::string_view line);

// True when two keys are the same to the reader: ASCII letters match in either case.
bool SameIniKey(std::string_view a, std::string_view b);

// A file's bytes as the reader takes them: the text without a UTF-8 byte-order mark, and whether
// its values are UTF-8 (a marked file, or one whose high bytes are well-formed UTF-8 throughout).
struct IniText {
  std::string_view body;
  bool utf8 = false;
};
IniText ClassifyIniText(std::string_view bytes);

// A value of a text classified as above, in the PC character set: a UTF-8 character without a
// PC form becomes '?'; a value of a text that is not UTF-8 is taken byte for byte.
std::string IniValueInPcCharacters(std::string_view value, bool utf8);

}  // namespace kestovar::board
