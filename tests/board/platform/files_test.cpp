// Binary files, text-mode writing and whole-file replacement.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <array>
#include <vector>

#include "board/platform/linux_file_system.h"
#include "tests/board/platform/temp_dir.h"

namespace kestovar::board {
namespace {

using testing::TempDir;

// The span only points into the text and copies nothing, so the text must outlive it. A temporary
// string passed inside a call lives until that call has returned, which is long enough here.
std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Limits the size of files this process may write, so that writes past it fail (as a full disk
// would); the limit is lifted again at the end of the scope.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    // By default SIGXFSZ ends the process when a write passes the limit. With the signal ignored,
    // the write fails with an error instead, so this has to come before the limit is lowered.
    previous_handler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    // Only the soft limit is lowered. The hard limit stays as it was, so a process without
    // privileges can raise the soft one again in the destructor.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    // The limit goes back first, so the old signal handling never applies while the low limit is
    // in force.
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, previous_handler_);
  }

 private:
  rlimit saved_{};
  sighandler_t previous_handler_;
};

class FilesTest : public ::testing::Test {
 protected:
  // Reads dir_, which must therefore be declared before files_: members are initialized in the
  // order of their declaration.
  FilesTest() : files_(DriveTable{{{'C', dir_.path()}}}) {}
  TempDir dir_;
  LinuxFileSystem files_;
};

TEST_F(FilesTest, BinaryModesOpenCreateAndEmptyAsTheCLibrary) {
  dir_.Write("data.bin", "0123456789");
  // "rb": reads, does not write.
  auto read = files_.OpenBinary("C:\\DATA.BIN", pc::BinaryMode::kRead);
  ASSERT_NE(read, nullptr);
  std::array<std::uint8_t, 4> four{};
  // From offset 6 of ten bytes exactly four are left, so the read fills the array and ends at the
  // end of the file.
  EXPECT_TRUE(read->Seek(6));
  EXPECT_EQ(read->Read(four), 4u);
  EXPECT_EQ(std::string(four.begin(), four.end()), "6789");
  EXPECT_EQ(read->Write(Bytes("x")), 0u);
  EXPECT_FALSE(read->Close());  // the write was lost
  // "r+b": writes in place, keeps the rest.
  auto update = files_.OpenBinary("C:\\data.bin", pc::BinaryMode::kUpdate);
  ASSERT_NE(update, nullptr);
  EXPECT_TRUE(update->Seek(2));
  EXPECT_EQ(update->Write(Bytes("ab")), 2u);
  EXPECT_TRUE(update->Seek(12));  // past the end: the file grows on the next write
  EXPECT_EQ(update->Write(Bytes("z")), 1u);
  EXPECT_TRUE(update->Close());
  // Writing at offset 12 leaves a gap at offsets 10 and 11, which reads as zero bytes. The length
  // 13 is given because the literal holds NULs, where a plain string would end.
  EXPECT_EQ(dir_.Read("data.bin"), std::string("01ab456789\0\0z", 13));
  // "w+b": empties.
  auto create = files_.OpenBinary("C:\\DATA.BIN", pc::BinaryMode::kCreate);
  ASSERT_NE(create, nullptr);
  EXPECT_TRUE(create->Close());
  EXPECT_EQ(dir_.Read("data.bin"), "");
}

TEST_F(FilesTest, BinaryOpenFailures) {
  dir_.Write("there.bin", "keep");
  dir_.MakeDir("folder");
  EXPECT_EQ(files_.OpenBinary("C:\\MISSING.BIN", pc::BinaryMode::kRead), nullptr);
  EXPECT_EQ(files_.OpenBinary("C:\\MISSING.BIN", pc::BinaryMode::kUpdate), nullptr);
  // The file on disk is spelled there.bin, so an exclusive create under Linux's own case rules
  // would succeed. The refusal shows that the name is matched without regard to case first.
  EXPECT_EQ(files_.OpenBinary("C:\\THERE.BIN", pc::BinaryMode::kCreateExclusive), nullptr);
  EXPECT_EQ(dir_.Read("there.bin"), "keep");
  EXPECT_EQ(files_.OpenBinary("C:\\FOLDER", pc::BinaryMode::kRead), nullptr);
  EXPECT_EQ(files_.OpenBinary("Q:\\THERE.BIN", pc::BinaryMode::kRead), nullptr);
  auto fresh = files_.OpenBinary("C:\\NEW.BIN", pc::BinaryMode::kCreateExclusive);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->Write(Bytes("n")), 1u);
  EXPECT_TRUE(fresh->Close());
  EXPECT_EQ(dir_.Read("NEW.BIN"), "n");
}

TEST_F(FilesTest, BinaryCloseReportsLostWrites) {
  auto file = files_.OpenBinary("C:\\LIMITED.BIN", pc::BinaryMode::kCreate);
  ASSERT_NE(file, nullptr);
  {
    FileSizeLimit limit(4);
    // Of six bytes the first four fit below the limit, so the write reports a partial count rather
    // than 0.
    EXPECT_EQ(file->Write(Bytes("123456")), 4u);
  }
  // The limit is already lifted here, so the failure has to be remembered from the earlier write;
  // closing alone would succeed.
  EXPECT_FALSE(file->Close());
}

TEST_F(FilesTest, TextWritingTurnsLineBreaksIntoCrLf) {
  dir_.Write("LIST.TXT", "old contents that must go");
  auto writer = files_.OpenTextWrite("C:\\list.txt");
  ASSERT_NE(writer, nullptr);
  EXPECT_TRUE(writer->Write("a\nb"));
  EXPECT_TRUE(writer->Write("\n\n"));
  // A CR already in the text is not recognized as half of a line break: each LF gets a CR of its
  // own, so CR LF comes out as CR CR LF.
  EXPECT_TRUE(writer->Write("\r\nc"));
  EXPECT_TRUE(writer->Write(std::string(100000, 'x') + "\n"));  // more than one buffer
  EXPECT_TRUE(writer->Close());
  EXPECT_EQ(dir_.Read("LIST.TXT"), "a\r\nb\r\n\r\n\r\r\nc" + std::string(100000, 'x') + "\r\n");
}

TEST_F(FilesTest, TextWritingReportsLostWrites) {
  auto writer = files_.OpenTextWrite("C:\\LIST.TXT");
  ASSERT_NE(writer, nullptr);
  // Stays in force until the test ends, so it also covers the flush in Close. That matters because
  // the 2000 bytes may reach the file only then.
  FileSizeLimit limit(1000);
  writer->Write(std::string(2000, 'x'));  // may still sit in the buffer
  EXPECT_FALSE(writer->Close());
}

TEST_F(FilesTest, TextWriteNeedsAPlaceForTheFile) {
  dir_.MakeDir("folder");
  EXPECT_EQ(files_.OpenTextWrite("C:\\FOLDER"), nullptr);
  EXPECT_EQ(files_.OpenTextWrite("C:\\NO\\SUCH\\DIR\\LIST.TXT"), nullptr);
  EXPECT_EQ(files_.OpenTextWrite("Q:\\LIST.TXT"), nullptr);
}

// No file other than the target is left in the directory.
std::vector<std::string> NamesIn(const std::filesystem::path& directory) {
  // The names come in whatever order the directory gives them, so the result suits only
  // comparisons with a single entry.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

TEST_F(FilesTest, ReplaceFileWritesANewFileAndKeepsThePermissions) {
  const auto image = dir_.Write("KESTOVAR.BCF", "old image");
  // 0640 differs both from the 0600 of a typical temporary file and from the 0644 a new file gets
  // under the common umask 022, so permissions that were not carried over would be noticed.
  chmod(image.c_str(), 0640);
  EXPECT_TRUE(files_.ReplaceFile("C:\\kestovar.bcf", Bytes("new image")));
  EXPECT_EQ(dir_.Read("KESTOVAR.BCF"), "new image");
  struct stat info;
  ASSERT_EQ(stat(image.c_str(), &info), 0);
  // The mask drops the file type from the mode and keeps the permission bits together with
  // set-user-ID, set-group-ID and sticky.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  // One entry under the old spelling shows two things: the lower-case DOS name did not create a
  // second file, and no intermediate file was left behind.
  EXPECT_EQ(NamesIn(dir_.path()), std::vector<std::string>{"KESTOVAR.BCF"});
  EXPECT_TRUE(files_.ReplaceFile("C:\\FRESH.BCF", Bytes("made")));
  EXPECT_EQ(dir_.Read("FRESH.BCF"), "made");
}

TEST_F(FilesTest, ReplaceFileLeavesTheOldFileWhenWritingFails) {
  dir_.Write("KESTOVAR.BCF", "old image");
  {
    FileSizeLimit limit(100);
    // 4749 bytes against a limit of 100 make the write fail partway, after some of the new image
    // has gone out. The old contents survive only if those bytes went to another file.
    EXPECT_FALSE(files_.ReplaceFile("C:\\KESTOVAR.BCF", Bytes(std::string(4749, 'n'))));
  }
  EXPECT_EQ(dir_.Read("KESTOVAR.BCF"), "old image");
  EXPECT_EQ(NamesIn(dir_.path()), std::vector<std::string>{"KESTOVAR.BCF"});
}

TEST_F(FilesTest, ReplaceFileFailsWithoutTouchingADirectoryOrAMissingPlace) {
  dir_.MakeDir("folder");
  EXPECT_FALSE(files_.ReplaceFile("C:\\FOLDER", Bytes("x")));
  // Renaming or writing over the name must not have turned the folder into a file.
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "folder"));
  EXPECT_FALSE(files_.ReplaceFile("C:\\NO\\SUCH\\FILE", Bytes("x")));
  EXPECT_FALSE(files_.ReplaceFile("Q:\\FILE", Bytes("x")));
  EXPECT_EQ(NamesIn(dir_.path()), std::vector<std::string>{"folder"});
}

}  // namespace
}  // namespace kestovar::board
