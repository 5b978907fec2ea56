// What a caller may reach: paths resolved as the module resolves them, links followed, and
// nothing outside the caller folders.
#include "board/callers/session/caller_access.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/board/platform/temp_dir.h"

namespace kestovar::board {
namespace {

namespace fs = std::filesystem;

// The one caller folder, files, lies inside a root that is the sysop folder. CallerMayReach judges
// the place a typed path resolves to, not the place it is typed at: S:\IN.TXT is reached because
// its link ends in files, while D:\OUT.TXT is refused because its link ends at SECRET.TXT in the
// root.
TEST(CallerAccess, OnlyWhatLiesInsideTheCallerFoldersIsReached) {
  const testing::TempDir dir;
  const auto& root = dir.path();
  fs::create_directories(root / "files/AREA");
  // This name begins with the caller folder's whole name, so a check that compared paths as plain
  // text would take filesX for a part of files.
  fs::create_directories(root / "filesX");
  std::ofstream(root / "files/ABOUT.TXT") << "about\n";
  std::ofstream(root / "SECRET.TXT") << "secret\n";
  std::ofstream(root / "USERS.DB") << "hashes\n";
  // The name is lower case on disk and typed as HOST.KEY below, so the refusal of keys has to hold
  // when the name is matched without regard to case.
  std::ofstream(root / "files/host.key") << "key\n";
  std::ofstream(root / "filesX/NEAR.TXT") << "near\n";
  fs::create_symlink(root / "SECRET.TXT", root / "files/OUT.TXT");
  fs::create_symlink(root / "files/ABOUT.TXT", root / "IN.TXT");
  BoardSettings settings;
  settings.caller_folders = {root / "files"};
  // The whole root is the sysop folder, so USERS.DB and the key lie inside it as well. Lying
  // inside is not enough for these two: the cases expect them refused at the sysop level too.
  settings.sysop_folders = {root};
  DriveTable drives = DriveTable::Default();
  drives.roots['D'] = root / "files";
  // With S: leading to the root, a refusal there comes from the folders allowed and not from a
  // drive that leads nowhere, as Q: does.
  drives.roots['S'] = root;
  const LinuxFileSystem files(drives);

  struct Case {
    const char* label;
    std::string typed;
    CallerTarget target;
    const char* refusal;  // nullptr: reached
    bool sysop = false;   // the caller is at the sysop level
  };
  // The kind asked for matters as well as the place: D:\AREA is reached as a folder and refused as
  // a file, and D:\ABOUT.TXT the other way round.
  const Case cases[] = {
      {"a file inside", "D:\\ABOUT.TXT", CallerTarget::kFile, nullptr},
      {"any case", "d:\\about.txt", CallerTarget::kFile, nullptr},
      {"a folder inside", "D:\\AREA", CallerTarget::kFolder, nullptr},
      {"the folder itself", "D:\\", CallerTarget::kFolder, nullptr},
      {"a link from outside to inside", "S:\\IN.TXT", CallerTarget::kFile, nullptr},
      {"a file outside", "S:\\SECRET.TXT", CallerTarget::kFile, "outside the folders"},
      {"a Linux path outside", (root / "SECRET.TXT").string(), CallerTarget::kFile,
       "outside the folders"},
      {"a link out", "D:\\OUT.TXT", CallerTarget::kFile, "outside the folders"},
      {"a folder sharing the name's start", "S:\\filesX\\NEAR.TXT", CallerTarget::kFile,
       "outside the folders"},
      {"the system directory", "S:\\", CallerTarget::kFolder, "outside the folders"},
      {"missing", "D:\\NONE.TXT", CallerTarget::kFile, "no such file"},
      {"a folder for a file", "D:\\AREA", CallerTarget::kFile, "not a file"},
      {"a file for a folder", "D:\\ABOUT.TXT", CallerTarget::kFolder, "not a folder"},
      {"an unmapped drive", "Q:\\X", CallerTarget::kFile, "no such file"},
      {"a key inside", "D:\\HOST.KEY", CallerTarget::kFile, "outside the folders"},
      {"a sysop folder, at the sysop level", "S:\\SECRET.TXT", CallerTarget::kFile, nullptr, true},
      {"the user database, at the sysop level", "S:\\users.db", CallerTarget::kFile,
       "outside the folders", true},
      {"a key, at the sysop level", "D:\\HOST.KEY", CallerTarget::kFile, "outside the folders",
       true},
      {"beyond the sysop folders, at the sysop level", "C:\\etc\\passwd", CallerTarget::kFile,
       "outside the folders", true},
  };
  for (const auto& test : cases) {
    std::string refusal;
    const auto reached =
        CallerMayReach(settings, files, test.typed, test.target, test.sysop, refusal);
    if (test.refusal == nullptr) {
      EXPECT_TRUE(reached) << test.label << ": " << refusal;
    } else {
      EXPECT_FALSE(reached) << test.label;
      // Only a part of the message is compared, but enough to tell the reasons apart: a missing
      // file refused as lying outside would fail here.
      EXPECT_NE(refusal.find(test.refusal), std::string::npos) << test.label << ": " << refusal;
    }
  }
}

// An upload folder is also judged by where it really lies: the link OUT and the path climbing with
// .. both lead to files/OTHER, which is refused while UPLOAD alone is open.
TEST(CallerAccess, UploadsGoOnlyIntoTheFoldersOpenToThem) {
  const testing::TempDir dir;
  const auto& root = dir.path();
  fs::create_directories(root / "files/UPLOAD/NEW");
  fs::create_directories(root / "files/OTHER");
  fs::create_directories(root / "in");
  fs::create_symlink(root / "files/OTHER", root / "files/UPLOAD/OUT");
  // This lies in an open folder but is no folder itself, and is refused with the same words as a
  // missing one.
  std::ofstream(root / "files/UPLOAD/F.TXT") << "a file\n";
  DriveTable drives = DriveTable::Default();
  drives.roots['D'] = root / "files";
  drives.roots['S'] = root;
  const LinuxFileSystem files(drives);
  BoardSettings standard;  // no UploadFolder: the upload directory's folder alone
  standard.upload_directory = "D:\\UPLOAD\\";
  // The copy keeps the upload directory set. Naming folders replaces it rather than adding to it,
  // so D:\UPLOAD is taken with standard and refused with named.
  BoardSettings named = standard;
  named.upload_folders = {root / "in", root / "files/OTHER"};

  struct Case {
    const char* label;
    // Held by reference, so standard and named have to outlive the table; both are declared before
    // it.
    const BoardSettings& settings;
    std::string typed;
    const char* refusal;  // nullptr: taken
  };
  // D:\UPLOAD\OUT appears twice: refused with standard, and taken with named because its target,
  // files/OTHER, is one of the folders named there.
  const Case cases[] = {
      {"the upload directory", standard, "D:\\UPLOAD\\", nullptr},
      {"a folder inside it", standard, "d:\\upload\\new", nullptr},
      {"a link out of it", standard, "D:\\UPLOAD\\OUT", "outside the folders open to uploads"},
      {"beside it", standard, "D:\\OTHER", "outside the folders open to uploads"},
      {"above it", standard, "D:\\", "outside the folders open to uploads"},
      {"climbing out", standard, (root / "files/UPLOAD/../OTHER").string(),
       "outside the folders open to uploads"},
      {"missing", standard, "D:\\UPLOAD\\NONE", "no such upload folder"},
      {"a file", standard, "D:\\UPLOAD\\F.TXT", "no such upload folder"},
      {"a named folder", named, (root / "in").string(), nullptr},
      {"a link into a named folder", named, "D:\\UPLOAD\\OUT", nullptr},
      {"the standard one, once others are named", named, "D:\\UPLOAD",
       "outside the folders open to uploads"},
  };
  for (const auto& test : cases) {
    std::string refusal;
    const auto taken = CallerMayUploadTo(test.settings, files, test.typed, refusal);
    if (test.refusal == nullptr) {
      EXPECT_TRUE(taken) << test.label << ": " << refusal;
    } else {
      EXPECT_FALSE(taken) << test.label;
      EXPECT_NE(refusal.find(test.refusal), std::string::npos) << test.label << ": " << refusal;
    }
  }
}

// The module's own tools on a caller's node (the sysop screen's items among them) go through the
// guard: what it refuses does not exist for them.
TEST(CallerAccess, TheGuardKeepsTheModulesToolsInsideWhatTheCallerMayReach) {
  // The guard is given a resolved Linux path and whether it is to be changed, and answers the two
  // uses apart: an ordinary caller may read files/ABOUT.TXT but not change it, even though the
  // upload directory is that same folder.
  const testing::TempDir dir;
  const auto& root = dir.path();
  fs::create_directories(root / "files");
  fs::create_directories(root / "nodes/1");
  std::ofstream(root / "files/ABOUT.TXT") << "about\n";
  std::ofstream(root / "KESTOVAR.INI") << "[x]\n";
  std::ofstream(root / "BOARD.CFG") << "Nodes = 1\n";
  std::ofstream(root / "USERS.DB") << "hashes\n";
  // The link lies in the node's own work folder, where changes are allowed, but leads out of it. A
  // guard that looked only at the link's own place would let the write through to its target.
  fs::create_symlink("/etc/passwd", root / "nodes/1/LINK.TMP");
  BoardSettings settings;
  settings.caller_folders = {root / "files"};
  settings.sysop_folders = {root};
  settings.upload_directory = (root / "files").string();
  // The guard gets the level through a function that reads this variable, so it can be switched
  // between two questions to the same guard. A level read once, when the guard is made, would fail
  // the sysop half of the cases.
  bool sysop = false;
  std::vector<fs::path> refused;
  const auto guard = CallerReachGuard(
      settings, root, root / "nodes/1", [&sysop] { return sysop; },
      [&refused](const fs::path& path) { refused.push_back(path); });

  struct Case {
    const char* label;
    fs::path path;
    bool change;
    bool caller;  // reached by an ordinary caller
    bool sysop;   // reached by a caller at the sysop level
  };
  // DIRLIST.TMP is never created here, so the guard must also allow a file that is yet to be made.
  // KESTOVAR.INI is readable by a caller although it lies outside the caller folder, unlike
  // BOARD.CFG beside it.
  const Case cases[] = {
      {"a caller's file", root / "files/ABOUT.TXT", false, true, true},
      {"changing a caller's file", root / "files/ABOUT.TXT", true, false, true},
      {"the module's settings", root / "KESTOVAR.INI", false, true, true},
      {"the board's settings", root / "BOARD.CFG", false, false, true},
      {"the user database", root / "USERS.DB", false, false, false},
      {"a work file of the node", root / "nodes/1/DIRLIST.TMP", true, true, true},
      {"written through a link", root / "nodes/1/LINK.TMP", true, false, false},
      {"the password file", "/etc/passwd", false, false, false},
      {"the root", "/", false, false, false},
  };
  for (const auto& test : cases) {
    sysop = false;
    EXPECT_EQ(guard(test.path, test.change), test.caller) << test.label;
    sysop = true;
    EXPECT_EQ(guard(test.path, test.change), test.sysop) << test.label << " (sysop level)";
  }
  // This shows that refusals are reported through the callback, but not which paths were reported
  // or how often.
  EXPECT_FALSE(refused.empty());
}

}  // namespace
}  // namespace kestovar::board
