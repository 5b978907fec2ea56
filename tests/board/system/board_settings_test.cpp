/*
 * Checks how the text of a board's settings file becomes a settings object, and how wrong text
 * becomes an error naming the file, line and key. Most tests parse a literal with a fixed system
 * directory, then look at the fields or the message. Others follow the result onward: into the
 * drive table of one node, the binary host records, and a check that lists problems and looks at
 * files on disk. Parsing gives an empty optional on failure, so the tests assert success before
 * reading a field.
 */
#include "board/system/board_settings.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/bytes.h"

namespace kestovar::board {
namespace {

using ::testing::HasSubstr;

std::optional<BoardSettings> Parse(std::string_view text, std::string& error) {
  return ParseBoardSettings(text, "BOARD.CFG", "/srv/board", error);
}

// The text mixes CR LF with bare LF, and keys with and without spaces around the equals sign. A CR
// left on a value would make the board name comparison fail.
TEST(BoardSettings, ReadsEveryKeyWithCommentsBlanksAndAnyCase) {
  std::string error;
  const auto settings = Parse(
      "# the board\r\n"
      "BoardName = The Night Owl\r\n"
      "\r\n"
      "  ; indented comment\n"
      "nodes=3\n"
      "UploadDirectory = D:\\INCOMING\\\n"
      "DownloadDirectory = out\n"
      "SysopLevel = 200\n"
      "NewUserLevel = 5\n"
      "Level = 5, 30, 500\n"
      "Level = 200, 999, 9999\n"
      "Drive = d: files\n"
      "Drive = E: /mnt/cd\n"
      "Charset = CP437\n",
      error);
  ASSERT_TRUE(settings) << error;
  EXPECT_EQ(settings->board_name, "The Night Owl");
  EXPECT_EQ(settings->nodes, 3);
  EXPECT_EQ(settings->upload_directory, "D:\\INCOMING\\");
  EXPECT_EQ(settings->download_directory, "out");
  EXPECT_EQ(settings->sysop_level, 200);
  EXPECT_EQ(settings->new_user_level, 5);
  // Level lines add up instead of replacing one another. Find looks a record up by its level
  // number and gives null for a number without a line, such as 7 below.
  ASSERT_EQ(settings->levels.size(), 2u);
  EXPECT_EQ(settings->Find(200)->daily_minutes, 999);
  EXPECT_EQ(settings->Find(5)->daily_kilobytes, 500);
  EXPECT_EQ(settings->Find(7), nullptr);
  // No Drive line names C, yet it is present with the root directory. The letter d was given in
  // lower case and is stored as D, its relative folder joined to the system directory, while the
  // absolute /mnt/cd stays as written.
  EXPECT_EQ(settings->drives.roots.at('C'), "/");
  EXPECT_EQ(settings->drives.roots.at('D'), "/srv/board/files");
  EXPECT_EQ(settings->drives.roots.at('E'), "/mnt/cd");
  EXPECT_TRUE(settings->cp437_terminal);
}

TEST(BoardSettings, AnEmptyFileGivesDefaultsWithALevelForTheSysop) {
  std::string error;
  const auto settings = Parse("", error);
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->nodes, 1);
  EXPECT_FALSE(settings->cp437_terminal);
  // The text has no Level line, so the parser itself must supply a record for the default sysop
  // level; otherwise Find would give null here.
  ASSERT_NE(settings->Find(settings->sysop_level), nullptr);
}

TEST(BoardSettings, ABadLineIsNamedWithFileLineAndKey) {
  // 144 characters: one more than the host configuration record's field holds.
  const std::string long_upload_directory = "UploadDirectory = C:\\" + std::string(141, 'a') + "\n";
  struct Case {
    const char* label;
    const char* text;
    const char* error;
  };
  // The last row borrows the characters of long_upload_directory, which must therefore outlive the
  // table. Its value is "C:\" and 141 letters, 3 + 141 = 144, one past the 143 named in the
  // message.
  const Case cases[] = {
      {"not a number", "# c\nNodes = many\n", "BOARD.CFG line 2: Nodes: a number from 1 to 250"},
      {"out of range", "Nodes = 0\n", "BOARD.CFG line 1: Nodes: a number from 1 to 250"},
      {"trailing junk", "Nodes = 4x\n", "line 1: Nodes: a number"},
      {"unknown key", "\n\nColour = red\n", "BOARD.CFG line 3: Colour: no such setting"},
      {"no equals sign", "Nodes 4\n", "BOARD.CFG line 1: expected Key = Value"},
      {"level needs three", "Level = 10, 60\n", "line 1: Level: level, daily minutes"},
      {"level twice", "Level = 10,1,1\nLevel = 10,2,2\n", "line 2: Level: level 10 is given twice"},
      {"negative minutes", "Level = 10,-1,1\n", "line 1: Level: three numbers"},
      {"drive without colon", "Drive = D files\n", "line 1: Drive: a drive letter"},
      {"drive without root", "Drive = D:\n", "line 1: Drive: a drive letter"},
      {"charset", "Charset = latin1\n", "line 1: Charset: UTF-8 or CP437"},
      {"empty name", "BoardName =\n", "line 1: BoardName: a name of 1 to 40"},
      {"short idle", "CallerIdle = 5\n", "line 1: CallerIdle: seconds, from 10 to 32767"},
      {"long upload dir", long_upload_directory.c_str(), "UploadDirectory: a path of 1 to 143"},
  };
  for (const auto& c : cases) {
    // A fresh string for each case keeps the message of an earlier row from satisfying a later
    // one.
    std::string error;
    EXPECT_FALSE(Parse(c.text, error)) << c.label;
    EXPECT_THAT(error, HasSubstr(c.error)) << c.label;
  }
}

// A key or a file name holding terminal sequences (here: set the title, clear the screen) is
// quoted with its control bytes escaped, so that the message cannot drive the terminal.
TEST(BoardSettings, AMessageEscapesTheControlBytesOfTheKeyAndTheFileName) {
  struct Case {
    const char* label;
    const char* file_name;
    const char* text;
    const char* shown;
  };
  // The doubled backslashes make the expected text hold the four visible characters \x1b, where
  // the input holds the single byte ESC.
  const Case cases[] = {
      {"key", "BOARD.CFG", "\x1b]0;owned\x07\x1b[2J = 1\n",
       "BOARD.CFG line 1: \\x1b]0;owned\\x07\\x1b[2J: no such setting"},
      {"file name", "/srv/\x1b[2Jboard/BOARD.CFG", "Nodes = 0\n",
       "/srv/\\x1b[2Jboard/BOARD.CFG line 1: Nodes"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseBoardSettings(c.text, c.file_name, "/srv/board", error)) << c.label;
    EXPECT_THAT(error, HasSubstr(c.shown)) << c.label;
    // Finding the escaped form does not rule out a raw byte elsewhere in the message, so ESC and
    // BEL are searched for separately.
    EXPECT_EQ(error.find_first_of("\x1b\x07"), std::string::npos) << c.label;
  }
}

// The web way in's certificate and key: both or neither, relative paths from the system
// directory; one alone is an error at its line, for serve and for the check alike.
TEST(BoardSettings, TheWebCertificateAndKeyComeTogether) {
  std::string error;
  const auto both =
      Parse("WebCertificate = tls/board.pem\nwebkey = /etc/kestovar/board.key\n", error);
  ASSERT_TRUE(both) << error;
  EXPECT_TRUE(both->web_tls.on());
  EXPECT_EQ(both->web_tls.certificate, "/srv/board/tls/board.pem");
  EXPECT_EQ(both->web_tls.key, "/etc/kestovar/board.key");
  const auto neither = Parse("", error);
  ASSERT_TRUE(neither) << error;
  EXPECT_FALSE(neither->web_tls.on());
  struct Case {
    const char* text;
    const char* where;  // the error's line and key
    const char* problem;
  };
  const Case cases[] = {
      {"Nodes = 2\nWebCertificate = a.pem\n", "line 2: WebCertificate: ", "WebKey is needed too"},
      {"WebKey = a.key\n", "line 1: WebKey: ", "WebCertificate is needed too"},
      {"WebKey =\n", "line 1: WebKey: ", "a PEM file"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(Parse(c.text, error)) << c.text;
    EXPECT_THAT(error, HasSubstr(std::string(c.where) + c.problem));
    // The check returns a list of problems where parsing stops with one message; both must agree
    // on the wording for the same text.
    const auto problems = CheckBoardSettings(c.text, "/srv/board");
    ASSERT_EQ(problems.size(), 1U) << c.text;
    EXPECT_THAT(problems[0].problem, HasSubstr(c.problem));
  }
}

// The check looks at the files as its user finds them: missing, or a key others may read.
TEST(BoardSettings, TheCheckFindsAMissingFileAndAKeyOthersMayRead) {
  // The process number in the name keeps test runs going on at the same time out of each other's
  // folder.
  const auto folder =
      std::filesystem::temp_directory_path() / ("kestovar-tls-check-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  // The contents are not PEM, so the clean result below rests on the files being there and on the
  // key's mode.
  for (const char* name : {"board.pem", "board.key"}) std::ofstream(folder / name) << "x\n";
  // This replaces the key's mode with 0440: reading by the group is accepted, and the first check
  // finds nothing.
  std::filesystem::permissions(folder / "board.key", std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::group_read);
  const std::string lines = "WebCertificate = board.pem\nWebKey = board.key\n";
  EXPECT_TRUE(CheckBoardSettings(lines, folder).empty());
  // Adding the read bit for others turns 0440 into 0444, the mode the message must show. Without
  // the add option the call would replace the mode with 0004.
  std::filesystem::permissions(folder / "board.key", std::filesystem::perms::others_read,
                               std::filesystem::perm_options::add);
  auto problems = CheckBoardSettings(lines, folder);
  ASSERT_EQ(problems.size(), 1U);
  EXPECT_EQ(problems[0].line, 2);
  EXPECT_THAT(problems[0].problem, HasSubstr("(mode 0444)"));
  EXPECT_THAT(problems[0].problem, HasSubstr("chmod o-rwx"));
  std::filesystem::remove(folder / "board.pem");
  // The key still has mode 0444, so its problem stays and the missing certificate joins it. The
  // certificate comes first, as its line does.
  problems = CheckBoardSettings(lines, folder);
  ASSERT_EQ(problems.size(), 2U);
  EXPECT_THAT(problems[0].problem, HasSubstr("board.pem: no such file"));
  std::filesystem::remove_all(folder);
}

// "%N" in a drive's directory is the node's number: each node gets a folder of its own.
TEST(BoardSettings, ADriveNamingTheNodeGivesEachNodeItsOwnFolder) {
  std::string error;
  const auto settings =
      Parse("Drive = N: nodes/%N\nDrive = T: /tmp/w%N/x%N\nDrive = D: files\n", error);
  ASSERT_TRUE(settings) << error;
  // The parsed settings are shared by the nodes, and the number is put in when the table for one
  // node is made. For node 12, "/tmp/w%N/x%N" becomes "/tmp/w12/x12", both places filled; roots
  // without the mark come through unchanged.
  const DriveTable drives = DrivesOfNode(settings->drives, 12);
  EXPECT_EQ(drives.roots.at('N'), "/srv/board/nodes/12");
  EXPECT_EQ(drives.roots.at('T'), "/tmp/w12/x12");
  EXPECT_EQ(drives.roots.at('D'), "/srv/board/files");
  EXPECT_EQ(drives.roots.at('C'), "/");
}

TEST(BoardSettings, TextIsReadAsUtf8OrAsPcBytes) {
  std::string error;
  // "Caf\u00e9" in UTF-8 becomes the PC byte 82h; a file that is not UTF-8 is taken byte for byte.
  EXPECT_EQ(Parse("BoardName = Caf\xC3\xA9\n", error)->board_name, "Caf\x82");
  // The byte 82h alone is a UTF-8 continuation byte with no lead byte before it, so the text is
  // not valid UTF-8 and the byte is kept as it is.
  EXPECT_EQ(Parse("BoardName = Caf\x82\n", error)->board_name, "Caf\x82");
}

TEST(BoardSettings, LoadingNamesTheFileAndAMissingFileGivesDefaults) {
  std::string error;
  // The argument is the system directory, not the file itself. A missing file counts as success
  // with default values, not as an error.
  const auto missing = LoadBoardSettings("/nonexistent/kestovar", error);
  ASSERT_TRUE(missing) << error;
  EXPECT_EQ(missing->nodes, 1);
}

TEST(BoardSettings, HostRecordsCarryTheSettingsAtTheirOffsets) {
  std::string error;
  const auto settings = Parse(
      "Nodes = 7\nUploadDirectory = D:\\UP\\\nLevel = 10, 60, 2000\n"
      "Level = 100, 1440, 30000\n",
      error);
  ASSERT_TRUE(settings);
  const auto config = BuildHostConfig(*settings);
  ASSERT_GE(config.size(), host_config::kMinimumSize);
  // The path is read as a C string from offset 0x12C, so it must be stored with a NUL after its
  // last character.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(config.data() + 0x12C)), "D:\\UP\\");
  EXPECT_EQ(GetInt16(config, 0x1BC), 7);
  const auto limits = BuildHostLimits(*settings);
  // A level takes a record of 28 bytes that begins with three 16-bit numbers: level, daily minutes
  // and daily kilobytes, at offsets 0, 2 and 4. The second record starts at 28, so its kilobytes
  // are at 28 + 4 = 32.
  ASSERT_EQ(limits.size(), 2u * 28);
  EXPECT_EQ(GetInt16(limits, 0), 10);
  EXPECT_EQ(GetInt16(limits, 2), 60);
  EXPECT_EQ(GetInt16(limits, 4), 2000);
  EXPECT_EQ(GetInt16(limits, 28 + 0), 100);
  EXPECT_EQ(GetInt16(limits, 28 + 4), 30000);
}

TEST(BoardSettings, TheShippedFileIsValid) {
  std::string error;
  const auto settings = LoadBoardSettings(KESTOVAR_SOURCE_SYSDIR, error);
  ASSERT_TRUE(settings) << error;
  // Both levels that the settings refer to need a record of their own, or Find gives null for
  // them.
  EXPECT_NE(settings->Find(settings->sysop_level), nullptr);
  EXPECT_NE(settings->Find(settings->new_user_level), nullptr);
}

}  // namespace
}  // namespace kestovar::board

namespace kestovar::board {
namespace {

TEST(BoardSettings, NewCallersMayRegisterOnlyWhenTheSettingSaysYes) {
  struct Case {
    const char* text;
    bool new_callers;
  };
  // A repeated NewCallers line is accepted and the later one wins, so Yes followed by No ends as
  // false. A repeated level, by contrast, is refused.
  const Case cases[] = {{"", false},
                        {"NewCallers = Yes\n", true},
                        {"newcallers = YES\n", true},
                        {"NewCallers = Yes\nNewCallers = No\n", false}};
  for (const auto& c : cases) {
    std::string error;
    const auto settings = ParseBoardSettings(c.text, "BOARD.CFG", "/srv/board", error);
    ASSERT_TRUE(settings) << c.text << error;
    EXPECT_EQ(settings->new_callers, c.new_callers) << c.text;
  }
  std::string error;
  EXPECT_FALSE(ParseBoardSettings("NewCallers = maybe\n", "BOARD.CFG", "/srv/board", error));
  EXPECT_EQ(error, "BOARD.CFG line 1: NewCallers: Yes or No");
}

TEST(BoardSettings, TransferProgramsDefaultToLrzszAndTakeAnyCommandLine) {
  std::string error;
  const auto defaults = ParseBoardSettings("", "BOARD.CFG", "/srv/board", error);
  ASSERT_TRUE(defaults) << error;
  EXPECT_EQ(defaults->zmodem_send, "sz --zmodem --binary --try-8k --restricted -e");
  EXPECT_EQ(defaults->zmodem_receive, "rz --zmodem --binary");
  // The command line is kept as one string and not tidied: the two spaces after lrz survive. The
  // spaces around the equals sign are dropped.
  const auto named = ParseBoardSettings("ZmodemSend = lsz -b\nZmodemReceive = lrz  -b -R\n",
                                        "BOARD.CFG", "/srv/board", error);
  ASSERT_TRUE(named) << error;
  EXPECT_EQ(named->zmodem_send, "lsz -b");
  EXPECT_EQ(named->zmodem_receive, "lrz  -b -R");
  EXPECT_FALSE(ParseBoardSettings("ZmodemSend =\n", "BOARD.CFG", "/srv/board", error));
  EXPECT_EQ(error, "BOARD.CFG line 1: ZmodemSend: a program and its options");
}

TEST(BoardSettings, CallersReachTheFilesFolderUnlessOtherFoldersAreNamed) {
  std::string error;
  const auto plain = ParseBoardSettings("", "BOARD.CFG", "/srv/board", error);
  ASSERT_TRUE(plain) << error;
  EXPECT_EQ(plain->caller_folders, std::vector<std::filesystem::path>{"/srv/board/files"});
  EXPECT_EQ(plain->caller_idle_seconds, 300);
  // Named folders replace the default files folder instead of joining it.
  const auto named =
      ParseBoardSettings("CallerFolder = texts/\nCallerFolder = /pub\nCallerIdle = 60\n",
                         "BOARD.CFG", "/srv/board", error);
  ASSERT_TRUE(named) << error;
  // The trailing slash in "/srv/board/texts/" matters: a filesystem path with it does not compare
  // equal to one without.
  EXPECT_EQ(named->caller_folders,
            (std::vector<std::filesystem::path>{"/srv/board/texts/", "/pub"}));
  EXPECT_EQ(named->caller_idle_seconds, 60);
}

TEST(BoardSettings, FileAreasAreNamedOneALineElseOnePerCallerFolder) {
  std::string error;
  const auto plain = ParseBoardSettings("CallerFolder = texts/\nCallerFolder = /pub\n", "BOARD.CFG",
                                        "/srv/board", error);
  ASSERT_TRUE(plain) << error;
  ASSERT_EQ(plain->file_areas.size(), 2u);
  // The area takes its name from the last part of the folder, "texts", in spite of the trailing
  // slash in the setting.
  EXPECT_EQ(plain->file_areas[0].name, "texts");
  EXPECT_EQ(plain->file_areas[1].folder, "/pub");
  EXPECT_EQ(plain->file_areas[1].level, 0);

  // The description may hold commas, so the name and folder end at the first two commas and the
  // level follows the last one. "Tools, files/UTILS, Programs, tools, and more, 20" thus leaves
  // "Programs, tools, and more" in the middle. That middle part may be empty, as in the second
  // line.
  const auto named = ParseBoardSettings(
      "FileArea = Tools, files/UTILS, Programs, tools, and more, 20\nFileArea = All, files, , 0\n",
      "BOARD.CFG", "/srv/board", error);
  ASSERT_TRUE(named) << error;
  ASSERT_EQ(named->file_areas.size(), 2u);
  EXPECT_EQ(named->file_areas[0].name, "Tools");
  EXPECT_EQ(named->file_areas[0].folder, "/srv/board/files/UTILS");
  EXPECT_EQ(named->file_areas[0].description, "Programs, tools, and more");
  EXPECT_EQ(named->file_areas[0].level, 20);
  EXPECT_EQ(named->file_areas[1].description, "");

  // The first three rows fail on their form: too few fields, a level that is not a number, an
  // empty name. The last is well formed but its folder is refused, and that message adds the
  // area's name.
  const struct {
    const char* text;
    const char* error;
  } bad[] = {
      {"FileArea = Tools, files/UTILS\n", "BOARD.CFG line 1: FileArea: name, folder"},
      {"FileArea = Tools, files, x, high\n", "BOARD.CFG line 1: FileArea: name, folder"},
      {"FileArea = , files, x, 0\n", "BOARD.CFG line 1: FileArea: name, folder"},
      {"# areas\nFileArea = Secret, /etc, x, 0\n",
       "BOARD.CFG line 2: FileArea Secret: its folder lies outside"},
  };
  for (const auto& row : bad) {
    EXPECT_FALSE(ParseBoardSettings(row.text, "BOARD.CFG", "/srv/board", error)) << row.text;
    EXPECT_THAT(error, ::testing::StartsWith(row.error)) << row.text;
  }
}

TEST(BoardSettings, UploadFoldersAreNamedOneALine) {
  std::string error;
  const auto plain = ParseBoardSettings("", "BOARD.CFG", "/srv/board", error);
  ASSERT_TRUE(plain) << error;
  EXPECT_TRUE(plain->upload_folders.empty()) << "the upload directory's own folder";
  // The folders keep the order of their lines; the relative one is joined to the system directory
  // and the absolute one stays as given.
  const auto named = ParseBoardSettings("UploadFolder = files/UPLOAD\nUploadFolder = /srv/in\n",
                                        "BOARD.CFG", "/srv/board", error);
  ASSERT_TRUE(named) << error;
  EXPECT_EQ(named->upload_folders,
            (std::vector<std::filesystem::path>{"/srv/board/files/UPLOAD", "/srv/in"}));
  EXPECT_FALSE(ParseBoardSettings("UploadFolder =\n", "BOARD.CFG", "/srv/board", error));
  EXPECT_EQ(error, "BOARD.CFG line 1: UploadFolder: a directory, such as files/UPLOAD");
}

}  // namespace
}  // namespace kestovar::board
