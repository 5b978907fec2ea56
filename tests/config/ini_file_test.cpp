// The INI reader behind HostIniRead: line rules, quotes, the first match, the cut, the bytes behind
// the terminator, and the PC character set of UTF-8 files.
#include "board/ini/ini_file.h"
#include "board/ini/ini_cache.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_host.h"

namespace kestovar {
namespace {

using testing::TestHost;

// Reads one key at a time out of small INI files written to a temporary directory, and compares
// the whole destination buffer, not just the text in it. Table rows pass through ReadFrom and
// Expected, which both start from a buffer full of '#', so a missing terminator or a byte written
// behind it shows up as a difference. The cache tests keep one IniFileCache alive while the file
// on disk is changed, replaced or removed. The remaining tests cover a missing file, an empty
// destination and paths that cannot be read as a file, which end in IniFileUnreadable.
constexpr char kUntouched = '#';

// `size` counts the terminator too, so `value` may hold at most size - 1 bytes. The strings are
// built from C literals, so a row cannot carry a zero byte.
struct IniRow {
  const char* label;
  std::string file;
  std::string key;
  std::size_t size;
  std::string value;  // what arrives in front of the terminator
};

// Reads `key` from a file holding `bytes` into a buffer of `size` bytes pre-filled with '#'.
std::vector<char> ReadFrom(std::string_view bytes, std::string_view key, std::size_t size) {
  // The host owns the directory and deletes it on leaving, so it has to live until the read is
  // done.
  TestHost host;
  const auto path = host.WriteFile("KESTOVAR.INI", bytes);
  std::vector<char> buffer(size, kUntouched);
  board::ReadIniValue(path, key, buffer);
  return buffer;
}

// The buffer the read must leave: the value, one zero byte, the rest untouched.
std::vector<char> Expected(std::string_view value, std::size_t size) {
  std::vector<char> buffer(size, kUntouched);
  std::copy(value.begin(), value.end(), buffer.begin());
  // The index is not checked: a row whose value is as long as its buffer would write past the end
  // here.
  buffer[value.size()] = '\0';
  return buffer;
}

// The test names come from the labels.
std::string RowName(const ::testing::TestParamInfo<IniRow>& info) {
  std::string name;
  for (const char* c = info.param.label; *c != '\0'; ++c) {
    // Test names may hold only letters, digits and underscores and must be unique in their suite,
    // so labels that differ only in punctuation would clash. "cut to size - 1" becomes
    // "cut_to_size___1".
    name.push_back(std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_');
  }
  return name;
}

class IniRead : public ::testing::TestWithParam<IniRow> {};

TEST_P(IniRead, GivesTheValue) {
  const IniRow& row = GetParam();
  EXPECT_EQ(ReadFrom(row.file, row.key, row.size), Expected(row.value, row.size))
      << testing::Escaped(row.file);
}

// The split is at the first equals sign, so "Key = a=b" gives "a=b". Sections do not narrow the
// search, and a bracketed line is skipped even when it looks like a setting. An empty value still
// ends the search, so the reader gives the same empty text for it as for a key that is not there.
const IniRow kLineRules[] = {
    {"plain", "Key=Value\n", "Key", 20, "Value"},
    {"blanks around key and value", "  Key \t=\t Value  \t\n", "Key", 20, "Value"},
    {"CRLF lines", "Other = x\r\nKey = Value\r\nMore = y\r\n", "Key", 20, "Value"},
    {"last line without a line break", "Other = x\nKey = v", "Key", 20, "v"},
    {"comment line", "; Key = no\nKey = yes\n", "Key", 20, "yes"},
    {"indented comment line", " \t;Key = no\nKey = yes\n", "Key", 20, "yes"},
    {"section line ignored", "[Main]\nKey = v\n", "Key", 20, "v"},
    {"section line holding an equals sign", "[Key = x]\nKey = y\n", "Key", 20, "y"},
    {"no inline comment", "Key = a ; b\n", "Key", 20, "a ; b"},
    {"equals signs in the value", "Key = a=b\n", "Key", 20, "a=b"},
    {"key matched case-insensitively", "kEY = v\n", "Key", 20, "v"},
    {"first match wins", "Key = 1\nKey = 2\n", "Key", 20, "1"},
    {"first match wins when empty", "Key =\nKey = 2\n", "Key", 20, ""},
    {"longer key is another key", "KeyX = 1\nKey = 2\n", "Key", 20, "2"},
    {"shorter key is another key", "Ke = 1\n", "Key", 20, ""},
    {"line without equals sign", "Key\nKey = 2\n", "Key", 20, "2"},
    {"key not found", "Other = 1\n", "Key", 20, ""},
    {"empty file", "", "Key", 20, ""},
};
INSTANTIATE_TEST_SUITE_P(Lines, IniRead, ::testing::ValuesIn(kLineRules), RowName);

// Quotes go only as a pair around the whole value: a lone quote character is not its own partner,
// and "a"b" in quotes loses just the outer two. The blanks and the CR at the line end must be gone
// before the closing quote is looked for, or the CRLF row would keep its quotes.
const IniRow kQuotes[] = {
    {"quotes keep inner blanks", "Key = \"  spaced  \"\n", "Key", 20, "  spaced  "},
    {"empty quotes", "Key = \"\"\n", "Key", 20, ""},
    {"single quote char kept", "Key = \"\n", "Key", 20, "\""},
    {"only the outer pair removed", "Key = \"a\"b\"\n", "Key", 20, "a\"b"},
    {"unclosed quote kept", "Key = \"abc\n", "Key", 20, "\"abc"},
    {"quotes inside kept", "Key = a\"b\"\n", "Key", 20, "a\"b\""},
    {"quoted CRLF value", "Key = \" x \"\r\n", "Key", 20, " x "},
};
INSTANTIATE_TEST_SUITE_P(Quotes, IniRead, ::testing::ValuesIn(kQuotes), RowName);

// The quotes come off before the cut. With size 5 there is room for four bytes, two blanks and
// "ab"; cutting first would spend one of them on the opening quote.
const IniRow kCuts[] = {
    {"cut to size - 1", "Key = abcdef\n", "Key", 4, "abc"},
    {"exactly size - 1 arrives whole", "Key = abc\n", "Key", 4, "abc"},
    {"size 1 gives the empty text", "Key = abc\n", "Key", 1, ""},
    {"cut inside quotes", "Key = \"  abcdef\"\n", "Key", 5, "  ab"},
};
INSTANTIATE_TEST_SUITE_P(Cuts, IniRead, ::testing::ValuesIn(kCuts), RowName);

// The file is judged as a whole: C3 A9 arrives as 82 in valid UTF-8, but stays C3 A9 when a stray
// CD stands elsewhere in the file. The cut counts converted bytes, so size 3 holds two of the
// three characters. A glyph that converts to 0D must not be taken for a line end. One literal is
// split because the "b" after \xAC would be read as another hex digit.
const IniRow kCharacterSets[] = {
    {"UTF-8 with a byte-order mark", "\xEF\xBB\xBFKey = caf\xC3\xA9\n", "Key", 20, "caf\x82"},
    {"byte-order mark before an ASCII file", "\xEF\xBB\xBFKey = v\n", "Key", 20, "v"},
    {"UTF-8 box lines without a mark", "Key = \xE2\x95\x90\xE2\x95\x90\n", "Key", 20, "\xCD\xCD"},
    {"UTF-8 character without a PC form",
     "Key = a\xE2\x82\xAC"
     "b\n",
     "Key", 20, "a?b"},
    {"UTF-8 cut after conversion", "Key = \xC3\xA9\xC3\xA9\xC3\xA9\n", "Key", 3, "\x82\x82"},
    {"byte-order mark before a file not valid UTF-8", "\xEF\xBB\xBFKey = \xCD\n", "Key", 20,
     "\xCD"},
    {"UTF-8 glyph of a control byte stays a value byte", "Key = \xE2\x99\xAA\nNext = x\n", "Key",
     20, "\x0D"},
    {"PC file byte for byte", "Key = \xCD\xCD\x82\xB3\n", "Key", 20, "\xCD\xCD\x82\xB3"},
    {"file not valid UTF-8 as a whole", "A = \xC3\xA9\nKey = \xC3\xA9\xCD\n", "Key", 20,
     "\xC3\xA9\xCD"},
    {"UTF-8 file, key behind non-ASCII lines", "A = \xC3\xA9\nKey = \xC3\xBC\n", "Key", 20, "\x81"},
};
INSTANTIATE_TEST_SUITE_P(CharacterSets, IniRead, ::testing::ValuesIn(kCharacterSets), RowName);

// Unlike a directory or a forbidden file, a missing file does not throw; it reads like a file
// without the key.
TEST(IniReadFile, MissingFileGivesTheEmptyText) {
  TestHost host;
  std::vector<char> buffer(8, kUntouched);
  board::ReadIniValue(host.SysDir() / "NOSUCH.INI", "Key", buffer);
  EXPECT_EQ(buffer, Expected("", 8));
}

TEST(IniReadFile, SizeZeroWritesNothing) {
  TestHost host;
  const auto path = host.WriteFile("KESTOVAR.INI", "Key = value\n");
  std::vector<char> buffer(4, kUntouched);
  // A valid pointer with length 0: not even the terminator has room, so all four bytes must stay
  // '#'.
  board::ReadIniValue(path, "Key", std::span<char>(buffer.data(), 0));
  EXPECT_EQ(buffer, std::vector<char>(4, kUntouched));
}

// The value of `key` read through `cache`, as a string.
std::string CachedValue(board::IniFileCache& cache, const std::filesystem::path& file) {
  std::vector<char> buffer(16, kUntouched);
  cache.Read(file, "Key", buffer);
  // The string is built up to the first zero byte, so this relies on the read having written its
  // terminator.
  return buffer.data();
}

TEST(IniFileCache, ReadsTheFileAgainWhenItIsAnotherFileOrItsSizeOrTimeChanged) {
  TestHost host;
  board::IniFileCache cache;
  const auto path = host.WriteFile("KESTOVAR.INI", "Key = 1\n");
  host.SetFileTime("KESTOVAR.INI", 2024, 5, 1, 10, 0, 0);
  EXPECT_EQ(CachedValue(cache, path), "1");
  EXPECT_EQ(CachedValue(cache, path), "1");
  host.WriteFile("KESTOVAR.INI", "Key = 22\n");  // longer
  // The old time is put back, so only the size, 9 bytes instead of 8, tells the two contents
  // apart.
  host.SetFileTime("KESTOVAR.INI", 2024, 5, 1, 10, 0, 0);
  EXPECT_EQ(CachedValue(cache, path), "22");
  host.WriteFile("KESTOVAR.INI", "Key = 33\n");  // the same size, a later time
  host.SetFileTime("KESTOVAR.INI", 2024, 5, 1, 10, 0, 2);
  EXPECT_EQ(CachedValue(cache, path), "33");
  const auto other = host.WriteFile("KESTOVAR.NEW", "Key = 44\n");  // renamed over it
  host.SetFileTime("KESTOVAR.NEW", 2024, 5, 1, 10, 0, 2);
  // Size and time now equal those of the file replaced, so only its being another file can reveal
  // the change.
  std::filesystem::rename(other, path);
  EXPECT_EQ(CachedValue(cache, path), "44");
  std::filesystem::remove(path);
  // The text kept from the earlier read must not outlive the file.
  EXPECT_EQ(CachedValue(cache, path), "");
  host.WriteFile("KESTOVAR.INI", "Key = 55\n");
  EXPECT_EQ(CachedValue(cache, path), "55");
}

// Both files have the same size, and the third read shows that reading B.INI did not put its value
// in place of the first.
TEST(IniFileCache, KeepsEachFileApart) {
  TestHost host;
  board::IniFileCache cache;
  const auto first = host.WriteFile("A.INI", "Key = a\n");
  const auto second = host.WriteFile("B.INI", "Key = b\n");
  EXPECT_EQ(CachedValue(cache, first), "a");
  EXPECT_EQ(CachedValue(cache, second), "b");
  EXPECT_EQ(CachedValue(cache, first), "a");
}

// The message of the IniFileUnreadable that reading `file` throws; "" when nothing is thrown.
std::string UnreadableMessage(const std::filesystem::path& file) {
  std::vector<char> buffer(8, kUntouched);
  try {
    board::ReadIniValue(file, "Key", buffer);
  } catch (const board::IniFileUnreadable& failure) {
    return failure.what();
  }
  return "";
}

TEST(IniReadFile, ADirectoryNamesTheFileAndSaysItIsADirectory) {
  TestHost host;
  std::filesystem::create_directory(host.SysDir() / "KESTOVAR.INI");
  EXPECT_EQ(UnreadableMessage(host.SysDir() / "KESTOVAR.INI"),
            "cannot read the INI file \"" + (host.SysDir() / "KESTOVAR.INI").string() +
                "\": it is a directory, not a file");
}

TEST(IniReadFile, ADirectoryThatTookTheCachedFilesPlaceIsNoLongerRead) {
  TestHost host;
  board::IniFileCache cache;
  const auto path = host.WriteFile("KESTOVAR.INI", "Key = 1\n");
  EXPECT_EQ(CachedValue(cache, path), "1");
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  EXPECT_THROW(CachedValue(cache, path), board::IniFileUnreadable);
}

TEST(IniReadFile, ANameWithControlBytesIsQuotedSafely) {
  TestHost host;
  // The hex escape ends at '[', which is no hex digit, so the name holds one ESC byte. The message
  // must spell it out, so that printing it cannot steer a terminal.
  std::filesystem::create_directory(host.SysDir() / "IN\x1b[2JI");
  EXPECT_THAT(UnreadableMessage(host.SysDir() / "IN\x1b[2JI"),
              ::testing::HasSubstr("IN\\x1b[2JI\": it is a directory"));
}

// Root reads any file, so the reading is done by a child that gives up root first.
TEST(IniReadFileDeathTest, AFileTheBoardMayNotReadSaysPermissionDenied) {
  TestHost host;
  const auto path = host.WriteFile("KESTOVAR.INI", "Key = 1\n");
  ::chmod(path.c_str(), 0);
  const auto read_as_nobody = [&] {
    // The group goes first, since a process that has given up root may no longer change it. If
    // either step fails, exit code 2 fails the test instead of letting root read the file.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::_Exit(2);
    std::fputs(UnreadableMessage(path).c_str(), stderr);
    // _Exit runs no exit handlers and flushes no streams; the message still arrives because stderr
    // is unbuffered.
    std::_Exit(0);
  };
  EXPECT_EXIT(read_as_nobody(), ::testing::ExitedWithCode(0),
              "cannot read the INI file \".*KESTOVAR.INI\": permission denied");
}

}  // namespace
}  // namespace kestovar
