// Find first / find next over Linux directories: masks, special entries, safe names, sizes.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>

#include "board/platform/dos_stamp.h"
#include "board/platform/linux_file_system.h"
#include "tests/board/platform/temp_dir.h"
#include "tests/support/file_time.h"

namespace kestovar::board {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using testing::TempDir;
using ::testing::UnorderedElementsAreArray;

// Every entry a search gives, in order.
std::vector<pc::DirEntry> SearchAll(pc::FileSystem& files, std::string_view pattern,
                                    std::uint8_t mask,
                                    pc::EntryFields fields = pc::EntryFields::kAll) {
  // One entry object serves the whole search, so a field that a step fails to set would still show
  // the value of the entry before.
  std::vector<pc::DirEntry> entries;
  pc::DirEntry entry;
  auto search = files.FindFirst(pattern, mask, fields, entry);
  // A null search means that nothing matched, and the entry then holds nothing to collect.
  if (!search) return entries;
  // FindFirst has already filled in the first entry, so it is stored before FindNext is asked for
  // another.
  do {
    entries.push_back(entry);
  } while (search->FindNext(entry));
  return entries;
}

// Keeps the order of the search, so callers can check it with ElementsAre or ignore it with an
// unordered matcher.
std::vector<std::string> NamesOf(const std::vector<pc::DirEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.name);
  return names;
}

// Binding a Unix socket to a path creates its entry in the directory, and the entry stays there
// after the descriptor is closed.
void MakeSocket(const std::filesystem::path& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The structure starts zeroed and at most all but its last byte is copied, so the path stays
  // terminated. The path must fit in sun_path.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(fd);
}

// The time is given in local time, as the stamps of a search are. A failed assertion leaves only
// this helper, not the test that called it.
void SetModified(const std::filesystem::path& path, int year, int month, int day, int hour,
                 int minute, int second) {
  ASSERT_TRUE(kestovar::testing::SetLocalWriteTime(path, year, month, day, hour, minute, second));
}

class DirSearchTest : public ::testing::Test {
 protected:
  // Drive C: is the temporary directory, so C:\LIST in a pattern is the directory "list" made
  // through dir_. The names differ in case, and the search must find them all the same.
  DirSearchTest() : files_(DriveTable{{{'C', dir_.path()}}}) {}

  // A directory of every kind of entry the search must tell apart.
  void MakeMixedDirectory() {
    // Five bytes, the size expected later both for this file and for the link that leads to it.
    dir_.Write("list/plain.txt", "12345");
    dir_.Write("list/.hidden", "h");
    dir_.MakeDir("list/Sub");
    dir_.MakeDir("list/.hiddendir");
    dir_.Write("list/bad\x1b[2Jname", "e");
    dir_.Write("list/new\nline", "n");
    // These two bytes are not valid UTF-8, which Linux allows in a name.
    dir_.Write("list/raw\xff\xfe", "r");
    dir_.Write("list/\xc3\xa9t\xc3\xa9.txt", "u");  // "été.txt"
    dir_.Write("list/\xe6\x97\xa5.txt", "j");       // a character with no PC form
    dir_.Write("list/house\xe2\x8c\x82", "k");      // U+2302, the glyph of 7Fh
    // The pipe and the socket are neither files nor directories. No mask may list them, and the
    // same goes for the link to nowhere and the link to a device made below.
    ASSERT_EQ(mkfifo((dir_ / "list/pipe").c_str(), 0600), 0);
    MakeSocket(dir_ / "list/sock");
    std::filesystem::create_symlink(dir_ / "list/nowhere", dir_ / "list/broken");
    std::filesystem::create_symlink(dir_ / "list/plain.txt", dir_ / "list/filelink");
    std::filesystem::create_symlink(dir_ / "list/Sub", dir_ / "list/dirlink");
    std::filesystem::create_symlink("/dev/null", dir_ / "list/devlink");
  }

  // The order of these two members matters: files_ is built from dir_.path(), so dir_ must be
  // constructed first. It is also destroyed last, after the file system that works on it.
  TempDir dir_;
  LinuxFileSystem files_;
};

// The aliases expected here keep up to six characters of the name in capitals, with _ for each
// character that DOS cannot take, then ~ and a number. "bad", ESC, "[2Jname" gives BAD__2~1, and
// "new", line feed, "line" gives NEW_LI~1. The name "été.txt" needs no alias, as é has the PC form
// 82h.
TEST_F(DirSearchTest, MasksAdmitAsDos) {
  MakeMixedDirectory();
  // Names that are no DOS names are given as their aliases.
  const std::vector<std::string> ordinary = {"plain.txt",     "BAD__2~1", "NEW_LI~1", "RAW__~1",
                                             "\x82t\x82.txt", "_~1.TXT",  "HOUSE_~1", "filelink"};
  // A mask only adds to the ordinary files and never replaces them, so each case names just its
  // extra entries.
  auto with = [&](std::vector<std::string> more) {
    more.insert(more.end(), ordinary.begin(), ordinary.end());
    return more;
  };
  // A hidden directory needs both bits: 02h alone gives the hidden file HIDDEN~1, and 12h also
  // gives the directory HIDDEN~2. "Sub" and the link to it count as directories alike. Even 3Fh
  // leaves out the pipe, the socket, the broken link and the device link.
  const struct {
    const char* label;
    std::uint8_t mask;
    std::vector<std::string> names;
  } cases[] = {
      {"0: ordinary files only", 0x00, ordinary},
      {"read-only and archive bits change nothing", 0x21, ordinary},
      {"10h: directories too", 0x10, with({".", "..", "Sub", "dirlink"})},
      {"02h: hidden files too", 0x02, with({"HIDDEN~1"})},
      {"12h: hidden directories too", 0x12,
       with({".", "..", "Sub", "dirlink", "HIDDEN~1", "HIDDEN~2"})},
      {"04h: still no system entries", 0x04, ordinary},
      {"everything", 0x3F, with({".", "..", "Sub", "dirlink", "HIDDEN~1", "HIDDEN~2"})},
  };
  for (const auto& row : cases) {
    // Linux gives directory entries in no fixed order, so only the set of names is compared.
    EXPECT_THAT(NamesOf(SearchAll(files_, "C:\\LIST\\*.*", row.mask)),
                UnorderedElementsAreArray(row.names))
        << row.label;
  }
}

TEST_F(DirSearchTest, DotsComeFirstAsDirectoriesAndEntriesCarryTheirAttributes) {
  MakeMixedDirectory();
  // With no write permission left in its mode, the file must show the read-only attribute.
  chmod((dir_ / "list/plain.txt").c_str(), 0444);
  // 12h takes in directories and hidden entries, so every kind checked below is in the list.
  const auto entries = SearchAll(files_, "C:\\LIST\\*.*", 0x12);
  ASSERT_GE(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, ".");
  EXPECT_EQ(entries[1].name, "..");
  std::map<std::string, pc::DirEntry> by_name;
  // Only the two dots have a fixed place; the other entries are looked up by name.
  for (const auto& entry : entries) by_name[entry.name] = entry;
  EXPECT_EQ(by_name["."].attribute, pc::kAttrDirectory);
  EXPECT_EQ(by_name[".."].attribute, pc::kAttrDirectory);
  EXPECT_EQ(by_name["Sub"].attribute, pc::kAttrDirectory);
  EXPECT_EQ(by_name["Sub"].size, 0u);
  EXPECT_EQ(by_name["dirlink"].attribute, pc::kAttrDirectory);
  // ".hidden" and ".hiddendir" shorten to the same six letters, so the number tells them apart:
  // the file is ~1 and the directory ~2.
  EXPECT_EQ(by_name["HIDDEN~2"].attribute, pc::kAttrDirectory | pc::kAttrHidden);
  EXPECT_EQ(by_name["HIDDEN~1"].attribute, pc::kAttrHidden);
  EXPECT_EQ(by_name["plain.txt"].attribute, pc::kAttrReadOnly);
  EXPECT_EQ(by_name["plain.txt"].size, 5u);
  EXPECT_EQ(by_name["filelink"].size, 5u);  // the size of what the link names
}

TEST_F(DirSearchTest, NamesAreSafeToShow) {
  MakeMixedDirectory();
  for (const auto& entry : SearchAll(files_, "C:\\LIST\\*.*", 0x3F)) {
    for (const char c : entry.name) {
      // Where char is signed, a byte such as 82h (é) would be negative and fail the test against
      // 20h without this cast.
      const auto byte = static_cast<unsigned char>(c);
      EXPECT_TRUE(byte >= 0x20 && byte != 0x7F) << "a control byte in " << entry.name;
    }
  }
}

TEST_F(DirSearchTest, AnEmptySubdirectoryHoldsOnlyItsDots) {
  dir_.MakeDir("empty");
  EXPECT_THAT(NamesOf(SearchAll(files_, "C:\\EMPTY\\*.*", 0x10)), ElementsAre(".", ".."));
  // The dots are directories, so without bit 10h an empty directory gives nothing at all.
  EXPECT_THAT(NamesOf(SearchAll(files_, "C:\\EMPTY\\*.*", 0x00)), IsEmpty());
}

TEST_F(DirSearchTest, RootsHaveNoDots) {
  dir_.Write("top.txt", "t");
  // As on DOS, the root of a drive has no dots, although the Linux directory behind it has both.
  EXPECT_THAT(NamesOf(SearchAll(files_, "C:\\*.*", 0x10)), ElementsAre("top.txt"));
  LinuxFileSystem whole_disk;
  // What this file system lists depends on the machine, so only the absence of the dots can be
  // checked.
  for (const auto& name : NamesOf(SearchAll(whole_disk, "C:\\*.*", 0x10))) {
    EXPECT_NE(name, ".");
    EXPECT_NE(name, "..");
  }
}

// The four ways to find nothing: no entry that matches, no such directory, no such drive, and a
// pattern with no name after the last backslash. Each gives a null search, which SearchAll relies
// on.
TEST_F(DirSearchTest, NothingFoundGivesNoSearch) {
  dir_.MakeDir("empty");
  pc::DirEntry entry;
  // The mask must be 0 here: with 10h the dots of the empty directory would be found.
  EXPECT_EQ(files_.FindFirst("C:\\EMPTY\\*.*", 0, entry), nullptr);
  EXPECT_EQ(files_.FindFirst("C:\\MISSING\\*.*", 0x10, entry), nullptr);
  EXPECT_EQ(files_.FindFirst("Z:\\*.*", 0x10, entry), nullptr);
  EXPECT_EQ(files_.FindFirst("C:\\EMPTY\\", 0x10, entry), nullptr);
}

TEST_F(DirSearchTest, WildcardsMatchAsDos) {
  for (const char* name : {"README", "readme.txt", "Notes.TXT", "a.b.c", "archive.tar.gz", "x",
                           ".profile", "trail."}) {
    dir_.Write(std::string("w/") + name, "");
  }
  const struct {
    const char* pattern;
    std::vector<std::string> names;
  } cases[] = {
      // An alias matches by its DOS name and by its long name.
      {"*.*",
       {"README", "readme.txt", "Notes.TXT", "AB~1.C", "ARCHIV~1.GZ", "x", "PROFIL~1", "trail."}},
      {"*",
       {"README", "readme.txt", "Notes.TXT", "AB~1.C", "ARCHIV~1.GZ", "x", "PROFIL~1", "trail."}},
      {"*.TXT", {"readme.txt", "Notes.TXT"}},
      {"README.*", {"README", "readme.txt"}},
      {"*.", {"README", "x", "trail.", "PROFIL~1"}},
      {"?", {"x"}},
      {"?????.TXT", {"Notes.TXT"}},
      {"*.GZ", {"ARCHIV~1.GZ"}},
      {"A.*", {"AB~1.C"}},
      {"*.B.*", {"AB~1.C"}},
      {"*.C", {"AB~1.C"}},
      {"ARCHIV~1.*", {"ARCHIV~1.GZ"}},
      {"Q*", {}},
  };
  // The hidden bit is needed for ".profile", which is in the list under its alias.
  for (const auto& row : cases) {
    EXPECT_THAT(NamesOf(SearchAll(files_, std::string("C:\\W\\") + row.pattern, 0x02)),
                UnorderedElementsAreArray(row.names))
        << row.pattern;
  }
}

TEST_F(DirSearchTest, ANameWithoutWildcardsFindsThatEntry) {
  dir_.Write("sys/Kestovar.ini", "abc");
  dir_.MakeDir("sys/folder");
  auto entries = SearchAll(files_, "C:\\SYS\\KESTOVAR.INI", 0x10);
  ASSERT_EQ(entries.size(), 1u);
  // The entry carries the name as it is on disk, not as the pattern spelled it.
  EXPECT_EQ(entries[0].name, "Kestovar.ini");
  EXPECT_EQ(entries[0].size, 3u);
  // Naming a directory exactly does not get round the mask: without bit 10h it is not found.
  EXPECT_THAT(SearchAll(files_, "C:\\SYS\\FOLDER", 0x00), IsEmpty());
  EXPECT_THAT(NamesOf(SearchAll(files_, "C:\\SYS\\FOLDER", 0x10)), ElementsAre("folder"));
  EXPECT_THAT(SearchAll(files_, "C:\\SYS\\NONE.INI", 0x10), IsEmpty());
  // "." and ".." are the directory and its parent, found under those names as on DOS.
  EXPECT_THAT(NamesOf(SearchAll(files_, "C:\\SYS\\FOLDER\\.", 0x37)), ElementsAre("."));
  EXPECT_THAT(NamesOf(SearchAll(files_, "C:\\SYS\\FOLDER\\..", 0x37)), ElementsAre(".."));
}

// Big enough for several batches, stat'ed on helper threads: every entry once, each with its
// own status.
TEST_F(DirSearchTest, ABigDirectoryGivesEveryEntryOnceWithItsOwnStatus) {
  // The search below is made with 10h, so the two dots are among its entries.
  std::vector<std::string> expected = {".", ".."};
  for (int i = 0; i < 3000; ++i) {
    const std::string name = "F" + std::to_string(i);
    // The size follows from the number in the name, so a status given to the wrong entry shows up
    // as a wrong size.
    dir_.Write("big/" + name, std::string(static_cast<std::size_t>(i % 97), 'x'));
    expected.push_back(name);
    // Every tenth number adds a directory and a hidden file, 300 of each. The hidden ones are not
    // expected, as 10h lacks the hidden bit, so 3302 entries remain with the dots.
    if (i % 10 == 0) {
      dir_.MakeDir("big/D" + std::to_string(i));
      expected.push_back("D" + std::to_string(i));
      dir_.Write("big/.h" + std::to_string(i), "");
    }
  }
  const auto entries = SearchAll(files_, "C:\\BIG\\*.*", 0x10);
  EXPECT_THAT(NamesOf(entries), UnorderedElementsAreArray(expected));
  for (const auto& entry : entries) {
    if (entry.name.front() == 'F') {
      // F100 must have 100 % 97 = 3 bytes.
      EXPECT_EQ(entry.size, static_cast<std::uint64_t>(std::stoi(entry.name.substr(1)) % 97))
          << entry.name;
      EXPECT_EQ(entry.attribute, 0) << entry.name;
    } else {
      EXPECT_EQ(entry.attribute, pc::kAttrDirectory) << entry.name;
    }
  }
  // Without bit 10h the 300 directories and the dots drop out, and the 3000 plain files remain.
  EXPECT_EQ(SearchAll(files_, "C:\\BIG\\*.*", 0x00).size(), 3000u);
  // The pattern takes F1, F10 to F19, F100 to F199 and F1000 to F1999: 1 + 10 + 100 + 1000.
  EXPECT_EQ(SearchAll(files_, "C:\\BIG\\F1*", 0x00).size(), 1111u);  // F1, F10-F19, ...
}

// The searches of one file system share its stat threads: a search started while another is
// under way, and ended before it, leaves the other one whole and right.
TEST_F(DirSearchTest, SearchesUnderWayAtOnceEachGiveTheirOwnEntries) {
  // Both directories hold the same names, but the sizes are 0 to 6 in one and 10 to 14 in the
  // other, so an entry that strayed between the searches would show by its size.
  std::map<std::string, std::uint64_t> one, two;
  for (int i = 0; i < 1500; ++i) {
    const std::string name = "F" + std::to_string(i);
    dir_.Write("one/" + name, std::string(static_cast<std::size_t>(i % 7), 'x'));
    one[name] = static_cast<std::uint64_t>(i % 7);
    dir_.Write("two/" + name, std::string(static_cast<std::size_t>(i % 5 + 10), 'y'));
    two[name] = static_cast<std::uint64_t>(i % 5 + 10);
  }
  std::map<std::string, std::uint64_t> found_one, found_two;
  pc::DirEntry entry;
  auto first = files_.FindFirst("C:\\ONE\\*.*", 0, pc::EntryFields::kAll, entry);
  ASSERT_NE(first, nullptr);
  // Each pass stores the entry at hand and then steps on, so after 600 passes the 601st entry is
  // held but not yet stored.
  for (int i = 0; i < 600; ++i) {
    found_one[entry.name] = entry.size;
    ASSERT_TRUE(first->FindNext(entry));
  }
  // A whole search of the other directory runs while the first one is still open.
  for (const auto& other : SearchAll(files_, "C:\\TWO\\*.*", 0)) found_two[other.name] = other.size;
  {
    pc::DirEntry other;
    // Given up after 701 of 1500 entries: the search is destroyed at the end of this block, with
    // its directory unfinished, while the first search is still to go on.
    auto abandoned = files_.FindFirst("C:\\TWO\\*.*", 0, pc::EntryFields::kAll, other);
    for (int i = 0; i < 700; ++i) ASSERT_TRUE(abandoned->FindNext(other));
  }
  // Starts with the entry held since the loop above; stepping first would lose it.
  do {
    found_one[entry.name] = entry.size;
  } while (first->FindNext(entry));
  EXPECT_EQ(found_one, one);
  EXPECT_EQ(found_two, two);
}

// A search that is asked for fewer fields gives the same entries in the same order, with the
// same directory and hidden bits, and every field it was asked for as a full search has it.
TEST_F(DirSearchTest, FewerFieldsGiveTheSameEntriesAndTheFieldsAskedFor) {
  MakeMixedDirectory();
  // Known stamps, one on a directory and one on a file, to compare between the full search and the
  // smaller ones.
  SetModified(dir_ / "list/Sub", 2001, 2, 3, 4, 5, 6);
  SetModified(dir_ / "list/plain.txt", 2010, 11, 12, 13, 14, 16);
  for (int i = 0; i < 300; ++i) {  // enough entries to reach the helper threads
    dir_.Write("list/F" + std::to_string(i), "abc");
    if (i % 3 == 0) dir_.MakeDir("list/D" + std::to_string(i));
  }
  // Only these two bits are compared, as a search for fewer fields promises no other attribute.
  constexpr std::uint8_t kKindBits = pc::kAttrDirectory | pc::kAttrHidden;
  // kOfDirectories gives date and time for directories but not for plain files; kNameAndKind gives
  // them for neither.
  const struct {
    const char* label;
    pc::EntryFields fields;
    bool directory_details;
  } cases[] = {
      {"of directories", pc::EntryFields::kOfDirectories, true},
      {"name and kind", pc::EntryFields::kNameAndKind, false},
  };
  for (const auto& row : cases) {
    for (const int mask : {0x00, 0x10, 0x12, 0x3F}) {
      const auto bits = static_cast<std::uint8_t>(mask);
      const auto full = SearchAll(files_, "C:\\LIST\\*.*", bits);
      const auto fewer = SearchAll(files_, "C:\\LIST\\*.*", bits, row.fields);
      // Asserted, because the loop below pairs the entries of both searches by their index.
      ASSERT_EQ(NamesOf(fewer), NamesOf(full)) << row.label << ", mask " << mask;
      for (std::size_t i = 0; i < full.size(); ++i) {
        const std::string label = std::string(row.label) + ": " + full[i].name;
        EXPECT_EQ(fewer[i].attribute & kKindBits, full[i].attribute & kKindBits) << label;
        const bool directory = (full[i].attribute & pc::kAttrDirectory) != 0;
        // Only filelink and dirlink can be meant here: the search never lists devlink or broken.
        // To learn what a link leads to its target must be looked at, so its details are known
        // whatever was asked for.
        const bool linked = full[i].name.ends_with("link");  // followed, so fully known
        if ((directory && row.directory_details) || linked) {
          EXPECT_EQ(fewer[i].date, full[i].date) << label;
          EXPECT_EQ(fewer[i].time, full[i].time) << label;
        } else {
          EXPECT_EQ(fewer[i].date, 0) << label;  // nothing left from the entry before
          // The F files hold three bytes, so a size of 0 shows that it was not filled in.
          EXPECT_EQ(fewer[i].size, 0u) << label;
        }
      }
    }
  }
}

// A search of the directory searched just before takes its resolution again, but not blindly:
// a directory that is no longer where it was is looked up anew.
TEST_F(DirSearchTest, TheDirectorySearchedJustBeforeIsLookedUpAnewWhenItMoved) {
  dir_.Write("Abc/one", "1");
  EXPECT_THAT(NamesOf(SearchAll(files_, "C:\\ABC\\*.*", 0)), ElementsAre("one"));
  // The directory found before still exists, but under another name. Searching it again would give
  // "one", whereas C:\ABC now means the new directory "abc".
  std::filesystem::rename(dir_ / "Abc", dir_ / "moved");
  dir_.Write("abc/two", "2");
  EXPECT_THAT(NamesOf(SearchAll(files_, "C:\\ABC\\*.*", 0)), ElementsAre("two"));
  std::filesystem::remove_all(dir_ / "abc");
  // With 10h a directory that still exists would give at least its dots, so an empty result means
  // that the directory itself was not found.
  EXPECT_THAT(SearchAll(files_, "C:\\ABC\\*.*", 0x10), IsEmpty());
  // Made in a third spelling after a search that failed, so a failure must not be remembered
  // either.
  dir_.Write("ABC/three", "3");
  EXPECT_THAT(NamesOf(SearchAll(files_, "C:\\ABC\\*.*", 0x10)), ElementsAre(".", "..", "three"));
}

// A listing searches one directory several times in a row; the names kept from one search for
// the next must never hide a change: the stats are taken again, and a name made, removed or
// renamed since makes the directory read again.
TEST_F(DirSearchTest, SearchesOneAfterAnotherSeeEveryChangeOfTheDirectory) {
  dir_.Write("keep/a", "1");
  dir_.Write("keep/b", "22");
  dir_.MakeDir("keep/Sub");
  sleep(2);  // the directory's stamps settle: its names may be kept from now on
  // Each call is a new search of the same directory. Sizes are collected with the names, so both a
  // stale name and a stale size would show.
  const auto sizes = [&] {
    std::map<std::string, std::uint64_t> found;
    for (const auto& entry : SearchAll(files_, "C:\\KEEP\\*.*", pc::kAttrDirectory)) {
      found[entry.name] = entry.size;
    }
    return found;
  };
  using Sizes = std::map<std::string, std::uint64_t>;
  EXPECT_EQ(sizes(), (Sizes{{".", 0}, {"..", 0}, {"Sub", 0}, {"a", 1}, {"b", 2}}));
  // Nothing has changed since the call before, so names kept from it must give the same result.
  EXPECT_EQ(sizes(), (Sizes{{".", 0}, {"..", 0}, {"Sub", 0}, {"a", 1}, {"b", 2}}));
  // Rewriting a file changes its size but not the directory's own time of change. The names may
  // still be kept here, but the sizes may not.
  dir_.Write("keep/a", "4444");
  EXPECT_EQ(sizes(), (Sizes{{".", 0}, {"..", 0}, {"Sub", 0}, {"a", 4}, {"b", 2}}));
  // A new name does change the directory's stamp, which tells the search to read the names again.
  dir_.Write("keep/c", "333");
  EXPECT_EQ(sizes(), (Sizes{{".", 0}, {"..", 0}, {"Sub", 0}, {"a", 4}, {"b", 2}, {"c", 3}}));
  // One name goes and another changes before the next search, which must show both.
  std::filesystem::remove(dir_ / "keep/b");
  std::filesystem::rename(dir_ / "keep/Sub", dir_ / "keep/Moved");
  EXPECT_EQ(sizes(), (Sizes{{".", 0}, {"..", 0}, {"Moved", 0}, {"a", 4}, {"c", 3}}));
  // The same directory under another mask: the directory "Moved" and the dots must drop out, so
  // the mask applies to each search anew.
  EXPECT_THAT(NamesOf(SearchAll(files_, "C:\\KEEP\\*.*", 0)),
              UnorderedElementsAreArray({"a", "c"}));
}

TEST_F(DirSearchTest, SizesBeyondFourGigabytes) {
  const auto big = dir_.Write("huge/huge.bin", "");
  // Sets the length without writing data, so the test needs next to no disk space. A size kept in
  // 32 bits would come out as 705,032,704.
  ASSERT_EQ(truncate(big.c_str(), 5'000'000'000LL), 0);  // sparse
  const auto entries = SearchAll(files_, "C:\\HUGE\\*.*", 0);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].size, 5'000'000'000ULL);
}

TEST_F(DirSearchTest, StampsAreTheLocalLastWriteTime) {
  // The date word is (year - 1980) << 9 | month << 5 | day, the time word hour << 11 | minute << 5
  // | second / 2. So 2024 gives 44, and second 31 gives 15. Times outside 1980 to 2107 do not fit
  // and take the nearest stamp that does.
  const struct {
    const char* label;
    int year, month, day, hour, minute, second;
    DosStamp stamp;
  } cases[] = {
      {"ordinary",
       2024,
       7,
       15,
       13,
       45,
       31,
       {(44 << 9) | (7 << 5) | 15, (13 << 11) | (45 << 5) | 15}},
      {"first DOS day", 1980, 1, 1, 0, 0, 0, kFirstDosStamp},
      {"before 1980", 1975, 6, 1, 12, 0, 0, kFirstDosStamp},
      {"last second of 2107", 2107, 12, 31, 23, 59, 59, kLastDosStamp},
      {"after 2107", 2150, 1, 1, 0, 0, 0, kLastDosStamp},
  };
  for (const auto& row : cases) {
    const auto file = dir_.Write("stamp/file", "");
    // Comes after the write, which sets the time of change itself.
    SetModified(file, row.year, row.month, row.day, row.hour, row.minute, row.second);
    const auto entries = SearchAll(files_, "C:\\STAMP\\FILE", 0);
    ASSERT_EQ(entries.size(), 1u) << row.label;
    EXPECT_EQ(entries[0].date, row.stamp.date) << row.label;
    EXPECT_EQ(entries[0].time, row.stamp.time) << row.label;
  }
}

TEST(DosStampTest, PacksBrokenDownTimes) {
  // std::tm counts years from 1900 and months from 0, so both are converted here and the cases
  // below can use plain dates.
  const auto tm_of = [](int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
  };
  // Year 0, month 1 and day 1 pack to 1 << 5 | 1 = 21h: the lowest valid date is not zero.
  EXPECT_EQ(PackDosStamp(tm_of(1980, 1, 1, 0, 0, 0)), (DosStamp{0x0021, 0x0000}));
  EXPECT_EQ(PackDosStamp(tm_of(1979, 12, 31, 23, 59, 59)), kFirstDosStamp);
  // The highest year that fits is 1980 + 127. Second 59 is stored as 29, which reads back as 58.
  EXPECT_EQ(PackDosStamp(tm_of(2107, 12, 31, 23, 59, 59)), (DosStamp{0xFF9F, 0xBF7D}));
  EXPECT_EQ(PackDosStamp(tm_of(2108, 1, 1, 0, 0, 0)), kLastDosStamp);
  // Seconds are halved and rounded down, so second 1 is stored as 0.
  EXPECT_EQ(PackDosStamp(tm_of(2000, 2, 29, 12, 30, 1)),
            (DosStamp{(20 << 9) | (2 << 5) | 29, (12 << 11) | (30 << 5) | 0}));
  // Second 60 is a leap second. Halved it would be 30, which stands for no second of a minute, so
  // it is held at 29.
  EXPECT_EQ(PackDosStamp(tm_of(2016, 12, 31, 23, 59, 60)).time, (23 << 11) | (59 << 5) | 29);
  // Time 0 falls at the turn of 1969 to 1970 in every time zone, before the first DOS day.
  EXPECT_EQ(DosStampOf(0), kFirstDosStamp);
}

TEST(DosStampTest, UsesTheLocalTimeZone) {
  const char* saved = std::getenv("TZ");
  // Copied, because the setenv below may make the pointer from getenv invalid.
  const std::string previous = saved ? saved : "";
  setenv("TZ", "XST-3", 1);  // three hours east of UTC, no summer time
  // The C library takes up a changed TZ for certain only after tzset, so it is called here and
  // again once the old value is back.
  tzset();
  std::tm utc{};
  utc.tm_year = 2024 - 1900;
  utc.tm_mon = 0;
  utc.tm_mday = 1;
  utc.tm_hour = 22;
  // timegm reads the fields as UTC whatever TZ says, so the test knows the exact moment it
  // converts.
  const DosStamp stamp = DosStampOf(timegm(&utc));
  // The zone is put back before the result is checked, so the tests that follow run in the zone
  // they expect.
  if (saved) {
    setenv("TZ", previous.c_str(), 1);
  } else {
    // A TZ that was not set is removed again, since an empty TZ means UTC and not the system's own
    // zone.
    unsetenv("TZ");
  }
  tzset();
  // 22:00 UTC plus three hours is 01:00 on the next day, so the day must move on to 2 as well as
  // the hour.
  EXPECT_EQ(stamp, (DosStamp{(44 << 9) | (1 << 5) | 2, 1 << 11}));  // 2024-01-02 01:00:00
}

}  // namespace
}  // namespace kestovar::board
