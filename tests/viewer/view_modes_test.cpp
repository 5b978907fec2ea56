// The "v" and "d" modes of the entry, run end to end on the test host with a configuration
// compiled from an INI text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/viewer/viewer_fixture.h"

namespace {

using kestovar::Module;
using kestovar::testing::NumberedLines;
using kestovar::testing::Row;
using kestovar::testing::RunModule;
using kestovar::testing::ViewerHost;

// Places the window, bar and figure as SetTextViewerLayout does, but as text that goes through the
// INI compile. The Dir settings give the listing its own window, rows 4 to 23.
std::string Ini() {
  return "TVViewANSI = TVBACK\nTVFirstLine = 5\nTVLastLine = 24\nTVPathX = 1\nTVPathY = 2\n"
         "TVPercentX = 76\nTVPercentY = 3\nTVBarLength = 20\nTVBarX = 50\nTVBarY = 3\n"
         "TVForeChar = #\nTVBackChar = .\nTVShowSpinWheel = Yes\n"
         "DirViewANSI = DIRBACK\nDirFirstLine = 4\nDirLastLine = 23\nDirPercentX = 76\n"
         "DirPercentY = 3\nDirTempFile = DIRLIST.TXT\n";
}

// The INI file must be written before RunModule, which gets just the mode and the path. The second
// snapshot shows that the reading message and the wheel's last frame stay on the screen while
// paging.
TEST(ViewModes, VModePagesTheFileGivenInTheArguments) {
  ViewerHost host;
  Module module(host);
  host.WriteFile("KESTOVAR.INI", Ini());
  host.WriteFile("NOTES.TXT", NumberedLines(45));
  host.Remote("2q");
  const std::string path = host.PathOf("NOTES.TXT");
  EXPECT_EQ(RunModule(module, {"v", path.c_str()}), 0);
  ASSERT_EQ(host.snapshots.size(), 2u);
  EXPECT_EQ(host.snapshots[0].rows[5], Row("Line 01"));
  EXPECT_EQ(host.snapshots[0].rows[3].substr(49, 20), "########............");
  EXPECT_EQ(host.snapshots[0].rows[3].substr(75, 4), " 44%");
  EXPECT_EQ(host.snapshots[1].rows[5], Row("Line 21"));
  EXPECT_EQ(host.snapshots[1].rows[1].substr(0, 16),
            "Reading File...\\");  // 45 pieces: 45 modulo 4 is 1
  // The background is shown once; the page key does not draw it again.
  EXPECT_THAT(host.CallsTo("HostMenuFunction"),
              ::testing::ElementsAre("HostMenuFunction(5, \"TVBACK\")"));
}

// The compile keeps at most 14 characters of DirTempFile, so the listing file is named relative
// to the current directory; the test works in the system directory.
class InDirectory {
 public:
  // Remembers the current directory before changing it, and the destructor goes back even when an
  // ASSERT ends the test early. The directory belongs to the whole process, so tests sharing it
  // can't run in parallel threads.
  explicit InDirectory(const std::filesystem::path& dir)
      : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~InDirectory() { std::filesystem::current_path(before_); }

 private:
  std::filesystem::path before_;
};

TEST(ViewModes, DModeListsTheDirectoryGivenInTheArguments) {
  ViewerHost host;
  // Declared after the host, so the old directory is restored before the host is destroyed.
  const InDirectory in_sys_dir(host.SysDir());
  Module module(host);
  host.WriteFile("KESTOVAR.INI", Ini());
  host.WriteFile("FILES/A.TXT", "12345");
  host.Remote("q");
  // Written as FILES above and asked for as files here, so the test passes only if the lookup
  // ignores case.
  const std::string dir = host.PathOf("files");
  EXPECT_EQ(RunModule(module, {"d", dir.c_str()}), 0);
  // Read after the module has returned, so the listing file has to outlast the viewer.
  const std::string listing = host.ReadFile("DIRLIST.TXT");
  EXPECT_THAT(listing, ::testing::StartsWith(".             <DIR> "));
  EXPECT_THAT(listing, ::testing::HasSubstr("\r\nA.TXT            5b "));
  // The closing line ends without a line break.
  EXPECT_THAT(listing, ::testing::EndsWith("\r\n\r\n3 Entries Found."));
  EXPECT_EQ(host.snapshots[0].rows[4].substr(0, 19), ".             <DIR>");
  // The short listing fits in the window's 20 rows, so the first page is already at the end.
  EXPECT_EQ(host.snapshots[0].rows[3].substr(75, 4), "100%");
  EXPECT_THAT(host.CallsTo("HostMenuFunction"),
              ::testing::ElementsAre("HostMenuFunction(5, \"DIRBACK\")"));
}

}  // namespace
