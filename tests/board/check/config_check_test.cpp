// The configuration check on the shipped KESTOVAR.INI with one mistake at a time: each kind of
// finding with its line and wording, the look-alikes that are no mistake, the values agreeing
// with what the module's own compile puts into the record, and the command line of the check.
#include "board/check/config_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "board/app/command_line.h"
#include "board/check/check_command.h"
#include "config/config_image.h"
#include "config/config_keys.h"
#include "config/config_loader.h"
#include "host/bytes.h"
#include "module/module.h"
#include "tests/support/test_host.h"

namespace kestovar {
namespace {

using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::TestHost;

// The shipped settings written in the PC character set, a fixture whose lines stay where they are.
std::string ShippedIni() {
  // Binary mode keeps the CR LF line ends and the high bytes as they are on disk; an edit that
  // removes a whole line searches for its "\r\n".
  std::ifstream in(std::string(KESTOVAR_TEST_DATA) + "/KESTOVAR-CP437.INI", std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One change of the shipped text: `from` replaced by `to`, or `to` appended when `from` is empty.
struct Edit {
  std::string from;
  std::string to;
};

std::string Edited(std::string text, const std::vector<Edit>& edits) {
  // Edits apply in order, each to the result of the one before, and replace only the first match.
  // Naming the same text twice therefore changes two places, as the UTF-8 rows do with \xDB and
  // \xB0.
  for (const Edit& edit : edits) {
    // This case must come first: searching for an empty text finds it at position 0, so the
    // addition would land at the start of the file and move each line number.
    if (edit.from.empty()) {
      text += edit.to;
      continue;
    }
    const std::size_t at = text.find(edit.from);
    // A failed search is recorded without leaving the function, because the ASSERT form cannot be
    // used where a value is returned. The guard below then keeps replace from throwing on npos.
    EXPECT_NE(at, std::string::npos) << edit.from;
    if (at != std::string::npos) text.replace(at, edit.from.size(), edit.to);
  }
  return text;
}

// A system directory with the INI text and the background screens the shipped file names.
void WriteSystemDirectory(TestHost& host, const std::string& ini) {
  host.WriteFile("KESTOVAR.INI", ini);
  for (const char* screen :
       {"TVVIEW.ANS", "DIRVIEW.ANS", "MFVIEW.ANS", "DOSSHELL.ANS", "other.asc"}) {
    // Empty files are enough, as the check looks for the screens by name. The lower-case other.asc
    // serves the row that names OTHER, which must be found in another case and with the second
    // extension.
    host.WriteFile(screen, "");
  }
}

// The report's lines without the closing summary.
std::vector<std::string> FindingLines(const board::ConfigCheck& check) {
  std::istringstream report(board::CheckReport(check, false));
  std::vector<std::string> lines;
  for (std::string line; std::getline(report, line);) lines.push_back(line);
  // The guard matters because pop_back on an empty vector is undefined.
  if (!lines.empty()) lines.pop_back();
  return lines;
}

std::vector<std::string> FindingsOf(const std::vector<Edit>& edits) {
  // Each call sets up its own host and directory contents, so a row does not depend on rows run
  // before it.
  TestHost host;
  WriteSystemDirectory(host, Edited(ShippedIni(), edits));
  return FindingLines(board::CheckConfiguration(host.SysDir()));
}

// An empty expected list is a real expectation: the edits must give no finding at all.
struct FindingRow {
  const char* label;
  std::vector<Edit> edits;
  std::vector<std::string> expected;
};

// The test names come from the labels.
template <typename Row>
std::string RowName(const ::testing::TestParamInfo<Row>& info) {
  std::string name;
  for (const char* c = info.param.label; *c != '\0'; ++c) {
    // GoogleTest accepts only letters, digits and underscores in these names, and they must be
    // unique within a suite. "screen found as .ASC" becomes screen_found_as__ASC, so two labels of
    // one group must differ in more than punctuation. The cast is needed because isalnum is
    // undefined for negative char values.
    name.push_back(std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_');
  }
  return name;
}

class Findings : public ::testing::TestWithParam<FindingRow> {};

TEST_P(Findings, AreReportedOnTheirLines) {
  // Compares the complete list in order, so an extra finding, a lost one or a changed order fails
  // as well as a wrong wording.
  EXPECT_THAT(FindingsOf(GetParam().edits), ElementsAreArray(GetParam().expected));
}

const std::string kAt = "KESTOVAR.INI line ";

INSTANTIATE_TEST_SUITE_P(
    Keys, Findings,
    ::testing::Values(
        FindingRow{"misspelt key",
                   {{"TVBarLength = 20", "TVBarLenght = 20"}},
                   {kAt + "48: TVBarLenght: did you mean TVBarLength?"}},
        FindingRow{"unknown key",
                   {{"", "Frobnicate = 1\n"}},
                   {kAt + "169: Frobnicate: not a key of KESTOVAR.INI; ignored"}},
        FindingRow{"item outside the menu",
                   {{"", "MenuX_8 = 30\nmenuhigh_0 = x\n"}},
                   {kAt + "169: MenuX_8: there is no item 8 (the items are 1 to 7); ignored",
                    kAt + "170: menuhigh_0: there is no item 0 (the items are 1 to 7); ignored"}},
        FindingRow{"key given twice in another case",
                   {{"", "tvcolor = 15\n"}},
                   {kAt + "169: TVColor: given again; line 41 is the one read"}},
        FindingRow{"line without an equals sign",
                   {{"", "ClearScreen Yes\n"}},
                   {kAt + "169: \"ClearScreen Yes\" is not a Key = Value line; ignored"}},
        FindingRow{"a key in a control-byte name is quoted safely",
                   {{"", "\x1b[2JTV = 1\n"}},
                   {kAt + "169: \\x1b[2JTV: not a key of KESTOVAR.INI; ignored"}}),
    RowName<FindingRow>);

// A value is first cut to the width of its field and then converted: 100000 in 4 characters
// becomes 1000, and 100 in 2 characters becomes 10. Conversion stops at the first character that
// is no digit, so 12abc gives 12, while a minus sign in front is accepted. The path is cut after
// 14 characters, at N:\LISTINGS\DI, and its backslashes are doubled in the report. Colour 300
// keeps its low byte, 300 - 256 = 44. A flag of "no" is quiet because it reads as what it says;
// yes, YES and Yes! are reported because they turn the setting off.
INSTANTIATE_TEST_SUITE_P(
    Values, Findings,
    ::testing::Values(
        FindingRow{"flag in lower case",
                   {{"ReturnTo = Yes", "ReturnTo = yes"}},
                   {kAt + "21: ReturnTo: \"yes\" reads as No: only the exact text Yes is on"}},
        FindingRow{"flag in capitals",
                   {{"ReturnTo = Yes", "ReturnTo = YES"}},
                   {kAt + "21: ReturnTo: \"YES\" reads as No: only the exact text Yes is on"}},
        FindingRow{"flag with a mark added",
                   {{"ReturnTo = Yes", "ReturnTo = Yes!"}},
                   {kAt + "21: ReturnTo: \"Yes!\" reads as No: only the exact text Yes is on"}},
        FindingRow{"flag that says no", {{"ReturnTo = Yes", "ReturnTo = no"}}, {}},
        FindingRow{"number with letters",
                   {{"TVBarLength = 20", "TVBarLength = 12abc"}},
                   {kAt + "48: TVBarLength: \"12abc\" is not a whole number: it reads as 12"}},
        FindingRow{"number too long",
                   {{"KbIncrement = 100", "KbIncrement = 100000"}},
                   {kAt + "31: KbIncrement: \"100000\" does not fit 4 characters: it is cut to "
                          "\"1000\" and reads as 1000"}},
        FindingRow{"item column too long",
                   {{"MenuX_1 = 24", "MenuX_1 = 100"}},
                   {kAt + "124: MenuX_1: \"100\" does not fit 2 characters: it is cut to \"10\" "
                          "and reads as 10"}},
        FindingRow{"negative number", {{"TimeAlign = 6", "TimeAlign = -6"}}, {}},
        FindingRow{"text cut to its field",
                   {{"DirTempFile = N:\\DIRLIST.TMP", "DirTempFile = N:\\LISTINGS\\DIRLIST.TMP"}},
                   {kAt + "60: DirTempFile: longer than 14 characters: cut to "
                          "\"N:\\\\LISTINGS\\\\DI\""}},
        FindingRow{"text with an opening quote only",
                   {{"TVForeChar = \"\xDB\"", "TVForeChar = \"\xDB"}},
                   {kAt + "51: TVForeChar: \"\"\xE2\x96\x88\": a double quote at one end only is "
                          "part of the text (quotes come off in pairs)"}},
        FindingRow{"colour above a byte",
                   {{"TVColor = 7", "TVColor = 300"}},
                   {kAt + "41: TVColor: 300 is not a colour (0 to 255): only its low byte is "
                          "used, 44"}}),
    RowName<FindingRow>);

// A colour code is @X and two digits from 0-9 and A-F, all in upper case, and each digit sets its
// own half of the colour. In @X1e the 1 is therefore used and only the e is lost. In the
// clear-screen row the leading @CLS@ is complete and uses up the second @, which leaves X07minutes
// as plain text; only the @CLS at the end is reported. In sysop@board the @ goes together with the
// b, so "sysopoard" is shown. The last row has one digit where two are needed.
INSTANTIATE_TEST_SUITE_P(
    ColourCodes, Findings,
    ::testing::Values(
        FindingRow{"lower-case X",
                   {{"\"@X1E V @X1B View", "\"@x0F V @X1B View"}},
                   {kAt + "120: MenuNormal_1: \"@x0F\": the X of a colour code is upper case; "
                          "the @ and the x are dropped and the rest is shown"}},
        FindingRow{"digit that is no digit",
                   {{"\"@X1E V @X1B View", "\"@X0G V @X1B View"}},
                   {kAt + "120: MenuNormal_1: \"@X0G\": \"G\" is not a digit: colour digits "
                          "are 0-9 and A-F, so that half of the colour stays as it was"}},
        FindingRow{"lower-case digit",
                   {{"\"@X1E V @X1B View", "\"@X1e V @X1B View"}},
                   {kAt + "120: MenuNormal_1: \"@X1e\": \"e\" is lower case: colour digits "
                          "are 0-9 and A-F, so that half of the colour stays as it was"}},
        FindingRow{"clear-screen code without its closing @",
                   {{"TimeUnit = \"@X07minutes\"", "TimeUnit = \"@CLS@X07minutes@CLS\""}},
                   {kAt + "104: TimeUnit: \"@CLS\": not the clear-screen code @CLS@; dropped"}},
        FindingRow{"an @ in a word",
                   {{"TimeUnit = \"@X07minutes\"", "TimeUnit = \"@X07mail sysop@board\""}},
                   {kAt + "104: TimeUnit: \"@b\": an @ always starts a code, so it is dropped "
                          "with the byte after it"}},
        FindingRow{"code cut short at the end",
                   {{"TimeUnit = \"@X07minutes\"", "TimeUnit = \"@X07minutes@X5\""}},
                   {kAt + "104: TimeUnit: \"@X5\": the text ends before the code's two digits"}}),
    RowName<FindingRow>);

INSTANTIATE_TEST_SUITE_P(
    Positions, Findings,
    ::testing::Values(
        FindingRow{"line below the screen",
                   {{"TVPathY = 24", "TVPathY = 30"}},
                   {kAt + "39: TVPathY: line 30 is off the 80 x 25 screen"}},
        FindingRow{"item at column 0",
                   {{"MenuX_3 = 24", "MenuX_3 = 0"}},
                   {kAt + "138: MenuX_3: column 0 is off the 80 x 25 screen"}},
        FindingRow{"item line left out",
                   {{"MenuY_2 = 8\r\n", ""}},
                   {"KESTOVAR.INI: MenuY_2 is left out: line 0 is off the 80 x 25 screen"}},
        FindingRow{"window upside down",
                   {{"TVLastLine = 22", "TVLastLine = 2"}},
                   {kAt + "36: TVLastLine: the window's last line (2) is above its first "
                          "(TVFirstLine = 3)"}},
        FindingRow{"bar past the last column",
                   {{"DirBarLength = 20", "DirBarLength = 30"}},
                   {kAt + "72: DirBarLength: a bar of 30 from column 53 runs off the screen, "
                          "to column 82"}},
        FindingRow{"catalogue list past the last line",
                   {{"MFDisplayOnScreen = 11", "MFDisplayOnScreen = 30"}},
                   {kAt + "84: MFDisplayOnScreen: a list of 30 lines below line 4 runs off the "
                          "screen, to line 34"}},
        FindingRow{"catalogue not offered",
                   {{"MFDisplayOnScreen = 11", "MFDisplayOnScreen = 30"},
                    {"ShowMenuFunctionMenu = Yes", "ShowMenuFunctionMenu = No"}},
                   {}},
        FindingRow{"JumpToLine unused while the screen is cleared",
                   {{"JumpToLine = 17", "JumpToLine = 40"}},
                   {}},
        FindingRow{
            "JumpToLine used",
            {{"JumpToLine = 17", "JumpToLine = 40"}, {"ClearScreen = Yes", "ClearScreen = No"}},
            {kAt + "17: JumpToLine: line 40 is off the 80 x 25 screen"}}),
    RowName<FindingRow>);

// The setting holds a name without extension, and the check tries it with .ANS and with .ASC; one
// match is enough. A name that already ends in .ANS is therefore looked up as TVVIEW.ANS.ANS,
// which earns the added hint. Case is ignored both ways: tvview finds TVVIEW.ANS, and OTHER finds
// other.asc.
INSTANTIATE_TEST_SUITE_P(
    Screens, Findings,
    ::testing::Values(
        FindingRow{"missing screen",
                   {{"TVViewANSI = TVVIEW", "TVViewANSI = NOSUCH"}},
                   {kAt + "34: TVViewANSI: no \"NOSUCH.ANS\" or \"NOSUCH.ASC\" in the system "
                          "directory"}},
        FindingRow{"screen named with its extension",
                   {{"TVViewANSI = TVVIEW", "TVViewANSI = TVVIEW.ANS"}},
                   {kAt + "34: TVViewANSI: no \"TVVIEW.ANS.ANS\" or \"TVVIEW.ANS.ASC\" in the "
                          "system directory (name the screen without its extension)"}},
        FindingRow{"screen in another case", {{"TVViewANSI = TVVIEW", "TVViewANSI = tvview"}}, {}},
        FindingRow{"screen found as .ASC", {{"TVViewANSI = TVVIEW", "TVViewANSI = OTHER"}}, {}}),
    RowName<FindingRow>);

// A key is compared with the hot keys of all the items without stopping at the first match, so a
// later item overrides an earlier one: V picks items 1 and 5, and 5 starts. Only the later of the
// two lines is reported. A digit that also moves the highlight does both things in turn, so the
// item started need not be the one picked. An empty hot key and a two-letter one are opposite
// cases: the first matches each cursor key, the second can match no key, since a key is one
// character.
INSTANTIATE_TEST_SUITE_P(
    HotKeys, Findings,
    ::testing::Values(
        FindingRow{"hot key of two items",
                   {{"MenuHotkeyUpper_5 = F", "MenuHotkeyUpper_5 = V"}},
                   {kAt + "150: MenuHotkeyUpper_5: \"V\" is also a hot key of item 1: the key "
                          "picks both, and item 5 starts"}},
        FindingRow{"hot key that is a navigation digit",
                   {{"MenuHotkeyLower_3 = l", "MenuHotkeyLower_3 = 2"}},
                   {kAt + "137: MenuHotkeyLower_3: \"2\" is also a navigation key: it picks item "
                          "3, then moves the highlight and starts the item it lands on"}},
        FindingRow{"empty hot key",
                   {{"MenuHotkeyLower_3 = l", "MenuHotkeyLower_3 ="}},
                   {kAt + "137: MenuHotkeyLower_3: an empty hot key matches every cursor key: "
                          "each one picks item 3 and starts an item"}},
        FindingRow{"hot key of two letters",
                   {{"MenuHotkeyUpper_1 = V", "MenuHotkeyUpper_1 = VV"}},
                   {kAt + "122: MenuHotkeyUpper_1: \"VV\" can never match: a key is one "
                          "character"}}),
    RowName<FindingRow>);

// The shipped file is in the PC character set, which is no finding by itself.
INSTANTIATE_TEST_SUITE_P(
    CharacterSets, Findings,
    ::testing::Values(
        FindingRow{"UTF-8 beside PC bytes",
                   {{"",
                     "; Zeit \xC3\xBC"
                     "brig\n"}},
                   {kAt + "51: the file is UTF-8 in part, but byte \\xdb here is not UTF-8: the "
                          "whole file is taken byte for byte, in the PC character set"}},
        FindingRow{"UTF-8 mark on PC bytes",
                   {{"; KESTOVAR.INI", "\xEF\xBB\xBF; KESTOVAR.INI"}},
                   {kAt + "51: the file is marked as UTF-8, but byte \\xdb here is not UTF-8: "
                          "the whole file is taken byte for byte, in the PC character set"}},
        FindingRow{"UTF-8 throughout",
                   {{"\xDB", "\xE2\x96\x88"},
                    {"\xB0", "\xE2\x96\x91"},
                    {"\xDB", "\xE2\x96\x88"},
                    {"\xB0", "\xE2\x96\x91"}},
                   {}},
        FindingRow{"UTF-8 character without a PC form",
                   {{"\xDB", "\xE2\x82\xAC"},
                    {"\xB0", "\xE2\x96\x91"},
                    {"\xDB", "\xE2\x96\x88"},
                    {"\xB0", "\xE2\x96\x91"}},
                   {kAt + "51: TVForeChar: \"\xE2\x82\xAC\" has no form in the PC character "
                          "set: it reads as ?"}}),
    RowName<FindingRow>);

TEST(ConfigCheck, ShippedSystemDirectoryIsCleanAndNothingIsWritten) {
  std::ostringstream out, errors;
  board::CommandLine line;
  // Uses the system directory of the source tree instead of the fixture: its KESTOVAR.INI is in
  // UTF-8, and a BOARD.CFG lies beside it that gets its own report line.
  line.system_directory = KESTOVAR_SOURCE_SYSDIR;
  EXPECT_EQ(board::RunConfigCheck(line.system_directory, line.values, out, errors), 0);
  const std::string report = out.str();
  EXPECT_THAT(report, HasSubstr("KESTOVAR.INI: no findings; all 124 keys given; UTF-8\n"));
  EXPECT_THAT(report, EndsWith("BOARD.CFG: no findings\n"));
  // Two line ends mean one summary for each of the two files and no finding lines between them.
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 2);
  EXPECT_EQ(errors.str(), "");
}

TEST(ConfigCheck, WithFindingsExitsWithOneAndWritesNothing) {
  TestHost host;
  WriteSystemDirectory(host, Edited(ShippedIni(), {{"ReturnTo = Yes", "ReturnTo = yes"}}));
  // Listed after the setup and before the run, so that a file the check creates shows up as a
  // difference. The empty braces stand for the end iterator.
  std::vector<std::filesystem::path> before(std::filesystem::directory_iterator(host.SysDir()), {});
  std::ostringstream out, errors;
  board::CommandLine line;
  line.system_directory = host.SysDir().string();
  EXPECT_EQ(board::RunConfigCheck(line.system_directory, line.values, out, errors), 1);
  EXPECT_THAT(out.str(), HasSubstr("1 finding; all 124 keys given"));
  std::vector<std::filesystem::path> after(std::filesystem::directory_iterator(host.SysDir()), {});
  // A directory is listed in no fixed order, so both lists are sorted before they are compared.
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, before);  // no KESTOVAR.BCF, no log
}

TEST(ConfigCheck, MissingIniOrDirectoryIsReported) {
  TestHost host;
  board::CommandLine line;
  line.system_directory = host.SysDir().string();
  std::ostringstream out, errors;
  // The directory exists but has no INI, so this counts as a result of the check and goes to the
  // report stream.
  EXPECT_EQ(board::RunConfigCheck(line.system_directory, line.values, out, errors), 1);
  EXPECT_THAT(out.str(), StartsWith("KESTOVAR.INI: not found in "));

  line.system_directory = (host.SysDir() / "nowhere").string();
  // New streams are needed, as the first pair still holds the previous report. A directory that
  // does not exist gives an error text and an empty report, though the exit code is 1 in both
  // cases.
  std::ostringstream out2, errors2;
  EXPECT_EQ(board::RunConfigCheck(line.system_directory, line.values, out2, errors2), 1);
  EXPECT_EQ(out2.str(), "");
  EXPECT_THAT(errors2.str(), HasSubstr("nowhere does not exist"));
  EXPECT_FALSE(std::filesystem::exists(host.SysDir() / "nowhere"));
}

TEST(ConfigCheck, FindsKestovarIniInAnyCase) {
  TestHost host;
  host.WriteFile("kestovar.ini", "ClearScreen = yes\n");
  const board::ConfigCheck check = board::CheckConfiguration(host.SysDir());
  ASSERT_TRUE(check.reading);
  // The path keeps the spelling found on disk, and the report lines below start with that same
  // spelling.
  EXPECT_EQ(check.ini.filename(), "kestovar.ini");
  EXPECT_THAT(board::CheckReport(check, false),
              HasSubstr("kestovar.ini line 1: ClearScreen: \"yes\" reads as No"));
  EXPECT_THAT(board::CheckReport(check, false), EndsWith("; ASCII\n"));
}

// The value every key shows is the one the module's own compile stores, for values that are cut,
// converted, repeated, quoted or in UTF-8.
TEST(ConfigCheck, ValuesAreWhatTheModuleCompiles) {
  TestHost host;
  // The edits cover the ways a value can differ from its text: cut, partly numeric, not exactly
  // Yes, negative, left out and repeated. The appended TVColor = 15 must lose to the 7 given
  // earlier in the file.
  const std::string ini = Edited(
      ShippedIni(), {{"TVBarLength = 20", "TVBarLength = 12abc"},
                     {"KbIncrement = 100", "KbIncrement = 100000"},
                     {"ReturnTo = Yes", "ReturnTo = Yes!"},
                     {"MenuX_1 = 24", "MenuX_1 = 100"},
                     {"DirTempFile = N:\\DIRLIST.TMP", "DirTempFile = N:\\LISTINGS\\DIRLIST.TMP"},
                     {"TimeAlign = 6", "TimeAlign = -6"},
                     {"MenuY_2 = 8\r\n", ""},
                     {"", "TVColor = 15\n"}});
  WriteSystemDirectory(host, ini);
  Module module(host);
  CompileConfig(module);
  const auto record = RecordBytes(module.config);

  const board::ConfigCheck check = board::CheckConfiguration(host.SysDir());
  ASSERT_TRUE(check.reading);
  const auto& keys = check.reading->keys;
  // Stops before the loop below, which uses one index for both lists and relies on their having
  // equal length and order.
  ASSERT_EQ(keys.size(), 124u);
  // Rebuilds the order in which the check lists its keys: first the single keys, then the full set
  // of item keys for item 1, for item 2 and so on. Reordering either side would compare a key with
  // the wrong bytes of the record.
  std::vector<std::size_t> offsets;
  for (const auto& entry : config_keys::kSingleKeys) offsets.push_back(entry.offset);
  for (int item = config_keys::kFirstItem; item <= config_keys::kLastItem; ++item) {
    for (const auto& entry : config_keys::kItemKeys) {
      // The item number is used without subtracting 1, so the table's offset belongs to slot 0 and
      // item 2 lies two slots further on.
      offsets.push_back(entry.offset + static_cast<std::size_t>(item) * entry.slot_size);
    }
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const auto& key = keys[i];
    switch (key.key.kind) {
      case config_keys::Kind::kNumber:
        // ModuleNumber does the conversion, and the result must equal the 16-bit number the
        // compile stored at that offset.
        EXPECT_EQ(board::ModuleNumber(key.value), GetInt16(record, offsets[i])) << key.key.name;
        break;
      case config_keys::Kind::kFlag:
        // The record keeps a flag as one byte, 1 or 0, and only the exact text Yes gives 1; the
        // edited "Yes!" has to come out as 0.
        EXPECT_EQ(key.value == "Yes" ? 1 : 0, record[offsets[i]]) << key.key.name;
        break;
      case config_keys::Kind::kText:
        // The string is built up to the first zero byte, so each text field must end in one; the
        // comparison then shows that both sides cut the path at the same character.
        EXPECT_EQ(key.value, std::string(reinterpret_cast<const char*>(&record[offsets[i]])))
            << key.key.name;
        break;
    }
  }
}

// The check and values members are compared only in rows whose accepted is true; a refused line
// has no parsed result to look at.
struct LineRow {
  const char* label;
  std::vector<std::string> arguments;
  bool accepted;
  bool check;
  bool values;
};

// What goes with --check and what does not.
class CheckCommandLine : public ::testing::TestWithParam<LineRow> {};

TEST_P(CheckCommandLine, IsParsed) {
  const LineRow& row = GetParam();
  std::string error;
  const auto line = board::ParseCommandLine(row.arguments, error);
  // Ends the test when the outcome is not the expected one, so the lines after the branch
  // dereference only a parsed line.
  ASSERT_EQ(line.has_value(), row.accepted) << error;
  if (!line) {
    // A refusal must come with a text that can be shown to the user.
    EXPECT_FALSE(error.empty());
    return;
  }
  EXPECT_EQ(line->check, row.check);
  EXPECT_EQ(line->values, row.values);
}

// The order of the options is free: --values may stand before --check, but it is refused without
// it. --check goes together with --sysdir and --values, and is refused beside the word run,
// --init, --node or --trace. The last row shows that a plain run is accepted and leaves both
// switches off.
INSTANTIATE_TEST_SUITE_P(
    Rows, CheckCommandLine,
    ::testing::Values(
        LineRow{"check", {"--check"}, true, true, false},
        LineRow{"check with values and a directory",
                {"--sysdir", "S", "--values", "--check"},
                true,
                true,
                true},
        LineRow{"values without check", {"--values"}, false, false, false},
        LineRow{"check with a word", {"--check", "run"}, false, false, false},
        LineRow{"check with init", {"--check", "--sysdir", "S", "--init"}, false, false, false},
        LineRow{"check with a node", {"--check", "--node", "2"}, false, false, false},
        LineRow{"check with a trace", {"--check", "--trace", "T"}, false, false, false},
        LineRow{"a run is no check", {"run"}, true, false, false}),
    RowName<LineRow>);

}  // namespace
}  // namespace kestovar
