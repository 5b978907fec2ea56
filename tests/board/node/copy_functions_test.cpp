// The download and upload functions (32 and 33): paths whole, nothing lost, failures said.
#include <gmock/gmock.h>

#include "host/bytes.h"
#include "node_fixture.h"
#include "tests/board/platform/temp_dir.h"

namespace kestovar::board {
namespace {

namespace fs = std::filesystem;
using kestovar::testing::SortedNames;
using ::testing::HasSubstr;
using testing::NodeTest;
using ::testing::Not;

// Works in `directory` while it lives.
class InDirectory {
 public:
  // The old directory is saved in the initializer, before the body changes it. The working
  // directory belongs to the whole process, so without the way back later tests would run in the
  // wrong place.
  explicit InDirectory(const fs::path& directory) : previous_(fs::current_path()) {
    fs::current_path(directory);
  }
  ~InDirectory() { fs::current_path(previous_); }
  // A copy would set the directory back a second time, at the end of its own life.
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  fs::path previous_;
};

class CopyFunctionsTest : public NodeTest {
 protected:
  // Reads through node_, so a test needs its node before calling this.
  std::int32_t Kilobytes() {
    return GetInt32(node_->HostUser(), user_record::kKilobytesDownloaded);
  }
  fs::path Downloads() const { return sys_ / "download/node1"; }
  void SetUp() override { fs::create_directories(Downloads()); }
};

// The file notes.txt in the working directory is bait. If the path were cut at its blank, the
// second word "notes.txt" would be found there and copied, and the folder listing would show it.
TEST_F(CopyFunctionsTest, ADownloadPathWithBlanksIsTakenWholeAndAMissingOneIsAnError) {
  Node& node = MakeNode();
  Write("my notes.txt", "mine");
  std::ofstream(dir_.path() / "notes.txt") << "another file";
  const InDirectory here(dir_.path());
  EXPECT_EQ(node.HostMenuFunction(32, "/A /F=S:\\my notes.txt /I /N /Q /T "), 1);
  EXPECT_EQ(SortedNames(Downloads()), std::vector<std::string>{"my notes.txt"});
  EXPECT_EQ(Read(Downloads() / "my notes.txt"), "mine");
  // Four bytes count as one kilobyte: a started kilobyte is counted in full.
  EXPECT_EQ(Kilobytes(), 1);
  EXPECT_EQ(node.HostMenuFunction(32, "/A /F=S:\\no notes.txt /I /N /Q /T "), 0);
  EXPECT_EQ(SortedNames(Downloads()), std::vector<std::string>{"my notes.txt"});
  EXPECT_EQ(Kilobytes(), 1);
  EXPECT_THAT(Log(), HasSubstr("S:\\no notes.txt not found"));
}

// A file can be there already in two ways: the source itself lies in the download folder, or the
// name there is a link back to the source. Copying in either case would write a file onto itself
// and could empty it.
TEST_F(CopyFunctionsTest, ADownloadOfAFileAlreadyThereKeepsItAndCountsNothing) {
  Node& node = MakeNode();
  Write("download/node1/SELF.TXT", "keep me");
  Write("LINKED.TXT", "the source");
  fs::create_symlink(sys_ / "LINKED.TXT", Downloads() / "LINKED.TXT");
  EXPECT_EQ(node.HostMenuFunction(32, "/A /F=S:\\DOWNLOAD\\NODE1\\SELF.TXT /I /N /Q /T "), 0);
  EXPECT_EQ(node.HostMenuFunction(32, "/A /F=S:\\LINKED.TXT /I /N /Q /T "), 0);
  EXPECT_EQ(Read(Downloads() / "SELF.TXT"), "keep me");
  // Writing through the link would have hit this file, so it is checked as well as the folder.
  EXPECT_EQ(Read(sys_ / "LINKED.TXT"), "the source");
  EXPECT_EQ(SortedNames(Downloads()), (std::vector<std::string>{"LINKED.TXT", "SELF.TXT"}));
  EXPECT_EQ(Kilobytes(), 0);
  EXPECT_THAT(ScreenText(), HasSubstr("is already"));
  EXPECT_THAT(Log(), HasSubstr("LINKED.TXT is already in"));
}

// The taken name gets "-1" before its extension. The new FILES.BBS line must carry the new name,
// or the description would seem to belong to last month's file. Names are padded to 12 characters
// plus a blank, so "report-1.txt" is followed by just one.
TEST_F(CopyFunctionsTest, ASecondFileOfTheSameNameGetsANewNameAndItsOwnDescription) {
  Node& node = MakeNode();
  Write("files/UPLOAD/report.txt", "last month");
  Write("files/UPLOAD/FILES.BBS", "report.txt   Last month\r\n");
  const auto source = dir_.path() / "report.txt";
  std::ofstream(source) << "this month";
  // The answers are read in this order: the path, its description, then an empty line that ends
  // the upload.
  console_.Type(source.string() + "\r");
  console_.Type("This month\r");
  console_.Type("\r");
  EXPECT_EQ(node.HostMenuFunction(33, "D:\\UPLOAD"), 1);
  EXPECT_EQ(Read(sys_ / "files/UPLOAD/report.txt"), "last month");
  EXPECT_EQ(Read(sys_ / "files/UPLOAD/report-1.txt"), "this month");
  EXPECT_EQ(Read(sys_ / "files/UPLOAD/FILES.BBS"),
            "report.txt   Last month\r\nreport-1.txt This month\r\n");
  EXPECT_THAT(ScreenText(), HasSubstr("report-1.txt"));
}

// The script holds no description, only the path and the closing empty line, since a refused file
// is not asked about.
TEST_F(CopyFunctionsTest, AnUploadOfAFileFromItsOwnDirectoryKeepsItAndAddsNoDescription) {
  Node& node = MakeNode();
  Write("files/UPLOAD/here.txt", "keep me");
  console_.Type((sys_ / "files/UPLOAD/here.txt").string() + "\r");
  console_.Type("\r");
  EXPECT_EQ(node.HostMenuFunction(33, "D:\\UPLOAD"), 0);
  EXPECT_EQ(Read(sys_ / "files/UPLOAD/here.txt"), "keep me");
  EXPECT_EQ(Read(sys_ / "files/UPLOAD/FILES.BBS"), "");
  EXPECT_THAT(Log(), HasSubstr("here.txt is already in"));
}

// /D switches the descriptions off, so the empty line follows the path directly. A line cut at the
// blank would have used files/my, hence the check that it does not exist.
TEST_F(CopyFunctionsTest, AnUploadDirectoryWithBlanksIsTakenWhole) {
  Node& node = MakeNode();
  const auto source = dir_.path() / "a.txt";
  std::ofstream(source) << "a";
  console_.Type(source.string() + "\r");
  console_.Type("\r");
  EXPECT_EQ(node.HostMenuFunction(33, "D:\\my uploads /D"), 1);
  EXPECT_EQ(Read(sys_ / "files/my uploads/a.txt"), "a");
  EXPECT_FALSE(fs::exists(sys_ / "files/my"));
}

TEST_F(CopyFunctionsTest, ACopyThatCannotBeWrittenIsSaidAndLogged) {
  Node& node = MakeNode();
  // Removing works because SetUp has just made the folder and it is still empty. With a plain file
  // in its place, no path below it can be opened, whatever rights the test runs with.
  fs::remove(Downloads());
  Write("download/node1", "a file where the folder should be");
  Write("A.TXT", "a");
  EXPECT_EQ(node.HostMenuFunction(32, "/F=S:\\A.TXT"), 0);
  EXPECT_THAT(ScreenText(), HasSubstr("cannot be written"));
  EXPECT_THAT(Log(), HasSubstr("cannot be written"));
  EXPECT_EQ(Read(sys_ / "download/node1"), "a file where the folder should be");
  // The kilobytes may only be counted once the copy has succeeded.
  EXPECT_EQ(Kilobytes(), 0);
}

}  // namespace
}  // namespace kestovar::board
