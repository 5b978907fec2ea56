// The nodes table: each node's activity text from VESPRA.ON, as the module writes it, and who is
// on line there; and the table as text.
#include "board/online/node_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "board/online/node_table_text.h"
#include "board/online/online_session.h"
#include "module/module.h"
#include "sysop/node_activity.h"
#include "tests/board/platform/temp_dir.h"
#include "tests/support/test_host.h"

namespace kestovar::board::testing {
namespace {

namespace fs = std::filesystem;
using kestovar::testing::TempDir;

// A record as VESPRA.ON holds it: the text, then zero bytes up to 31.
std::string Rec(std::string text) {
  // The zero fill makes each record the same length, so records joined with + put node n at byte
  // (n - 1) * 31. An empty text gives a record of zero bytes alone.
  text.resize(kNodeActivityRecordSize, '\0');
  return text;
}

// The order of the rows is kept, so the text at index 0 is node 1's and a whole table compares in
// one step.
std::vector<std::string> ActivitiesOf(const std::vector<NodeRow>& rows) {
  std::vector<std::string> texts;
  for (const NodeRow& row : rows) texts.push_back(row.activity);
  return texts;
}

TEST(NodeTable, ReadsTheActivityTextsTheModuleWrites) {
  kestovar::testing::TestHost host;  // 4 nodes
  Module module{host};
  // Node 3 is written before node 1, so a record's place must come from the node number and not
  // from the order of writing.
  for (const auto& [node, text] : {std::pair{3, "Using Kestovar"}, {1, "Reading mail"}}) {
    host.node_number = static_cast<std::int16_t>(node);
    ASSERT_EQ(SetNodeActivity(module, text), 1);
  }
  host.node_number = 2;
  // Forty characters do not fit a 31-byte record: 30 are kept, and the last byte stays zero to end
  // the text.
  ASSERT_EQ(SetNodeActivity(module, std::string(40, 'x')), 1);
  const auto rows = ReadNodeTable(host.SysDir(), 4);
  ASSERT_EQ(rows.size(), 4u);
  // Node 4 never set a text, and still has a row, with an empty one.
  EXPECT_EQ(ActivitiesOf(rows),
            (std::vector<std::string>{"Reading mail", std::string(30, 'x'), "Using Kestovar", ""}));
  for (int node = 1; node <= 4; ++node) {
    EXPECT_EQ(rows[node - 1].number, node);
    // A text in VESPRA.ON puts no one on line: that takes a record in the node's own folder, and
    // none was written here.
    EXPECT_EQ(rows[node - 1].on_line, std::nullopt);
  }
}

TEST(NodeTable, AMissingShortOrDamagedActivityFileGivesEmptyTexts) {
  struct Case {
    const char* label;
    std::optional<std::string> file;  // nothing: no VESPRA.ON
    std::vector<std::string> texts;   // of nodes 1 to 3
  };
  // Fills all 31 bytes and leaves no room for the zero that ends a text. Only that node's text is
  // given up; the record after it is still read from its own place.
  const std::string thirty_one(31, 'z');
  // The texts are always those of three nodes, however long the file is. In the case with bytes
  // after the end, the explicit length 8 keeps the zero inside the literal, and 8 + 23 bytes make
  // one full record, so "Two" must stop at its zero.
  const Case cases[] = {
      {"good", Rec("One") + Rec("") + Rec("Three"), {"One", "", "Three"}},
      {"missing", std::nullopt, {"", "", ""}},
      {"empty", "", {"", "", ""}},
      {"short: two records for three nodes", Rec("One") + Rec("Two"), {"One", "Two", ""}},
      {"the last record cut short", Rec("One") + Rec("Two") + "Thr", {"One", "Two", ""}},
      {"a record with no zero byte", Rec("One") + thirty_one + Rec("Three"), {"One", "", "Three"}},
      {"bytes after the text's end",
       Rec("One") + std::string("Two\0junk", 8) + std::string(23, 'j'),
       {"One", "Two", ""}},
      {"longer than the nodes need", Rec("A") + Rec("B") + Rec("C") + Rec("D"), {"A", "B", "C"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new folder for each case, so that the file of one case cannot turn up in the case where it
    // is missing.
    TempDir dir;
    if (c.file) dir.Write("VESPRA.ON", *c.file);
    EXPECT_EQ(ActivitiesOf(ReadNodeTable(dir.path(), 3)), c.texts);
  }
}

TEST(NodeTable, TheActivityFileIsFoundAsTheModuleFindsItAndOnlyAsAFile) {
  TempDir lower;
  lower.Write("vespra.on", Rec("Lower case"));
  EXPECT_EQ(ActivitiesOf(ReadNodeTable(lower.path(), 1)), std::vector<std::string>{"Lower case"});
  TempDir folder;
  // A folder that bears the file's name is treated like a missing file: the node keeps its row,
  // with an empty text.
  folder.MakeDir("VESPRA.ON");
  EXPECT_EQ(ActivitiesOf(ReadNodeTable(folder.path(), 1)), std::vector<std::string>{""});
  EXPECT_TRUE(ReadNodeTable(folder.path(), 0).empty());
}

TEST(NodeTable, TwoNodesOnLineAtOnce) {
  TempDir dir;
  dir.Write("VESPRA.ON", Rec("Using Kestovar") + Rec("") + Rec("Busy"));
  // Held in an optional so that the test can end this session while the other goes on. The
  // sessions write their records under nodes/1 and nodes/3; nodes/2 is never made, and node 2 must
  // still have a row with no one on line.
  std::optional<OnlineSession> first(std::in_place, dir.MakeDir("nodes/1"), "Sysop",
                                     SessionChannel::kConsole);
  const OnlineSession third(dir.MakeDir("nodes/3"), "Caller", SessionChannel::kCaller);
  auto rows = ReadNodeTable(dir.path(), 3);
  ASSERT_EQ(rows.size(), 3u);
  // Asserted before the records are looked into, as reading through an empty optional is
  // undefined.
  ASSERT_TRUE(rows[0].on_line && rows[2].on_line);
  EXPECT_EQ(rows[0].on_line->user, "Sysop");
  EXPECT_EQ(rows[1].on_line, std::nullopt);
  EXPECT_EQ(rows[2].on_line->user, "Caller");
  EXPECT_EQ(rows[2].on_line->channel, SessionChannel::kCaller);

  // Ending the session removes its record. The next call must see that, so the table is read from
  // the files each time.
  first.reset();
  rows = ReadNodeTable(dir.path(), 3);
  EXPECT_EQ(rows[0].on_line, std::nullopt);
  EXPECT_TRUE(rows[2].on_line);
}

// A record built by hand, with no file or session behind it. The process number 4242 is filler:
// none of the expected texts shows it.
OnlineRecord OnLine(std::string user, std::string since, SessionChannel channel) {
  return {std::move(user), std::move(since), 4242, 0, channel, {}, {}};
}

TEST(NodeTableText, LinesUpTheColumnsAndQuotesWhatTheFilesHold) {
  struct Case {
    const char* label;
    std::vector<NodeRow> rows;
    std::string text;
  };
  // A column is as wide as its longest entry or its heading, plus two spaces: "waiting for a
  // caller" is 20 characters, so Line starts 22 after User. "Jörg" counts as 4 although it takes 5
  // bytes. Activity bytes are PC characters and come out as UTF-8, 82h as é. A waiting row without
  // a text ends after the User column, with no spaces behind it.
  const Case cases[] = {
      {"no nodes: the heading alone", {}, "Node  User  Line  Since  Activity\n"},
      {"one node waiting",
       {{1, "", std::nullopt}},
       "Node  User                  Line  Since  Activity\n"
       "   1  waiting for a caller\n"},
      {"nodes on line and waiting, numbers to the right, UTF-8 counted by characters",
       {{1, "Using Kestovar", OnLine("Sysop", "2026-12-24 01:14:09", SessionChannel::kConsole)},
        {2, "", std::nullopt},
        {10, "Caf\x82 \xb0\xdb", OnLine("Jörg", "2026-12-24 01:20:00", SessionChannel::kCaller)}},
       "Node  User                  Line     Since                Activity\n"
       "   1  Sysop                 console  2026-12-24 01:14:09  Using Kestovar\n"
       "   2  waiting for a caller\n"
       "  10  Jörg                  caller   2026-12-24 01:20:00  Café ░█\n"},
      {"a waiting node shows the text its last session left",
       {{1, "Using Kestovar", std::nullopt}},
       "Node  User                  Line  Since  Activity\n"
       "   1  waiting for a caller               Using Kestovar\n"},
      {"control bytes and backslashes quoted in names and texts",
       {{1, "\x1b[2J\x07 C:\\BBS",
         OnLine("Evil\x1b]0;owned\x07", "2026\n12", SessionChannel::kConsole)}},
       "Node  User                  Line     Since       Activity\n"
       "   1  Evil\\x1b]0;owned\\x07  console  2026\\x0a12  \\x1b[2J\\x07 C:\\\\BBS\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(FormatNodeTable(c.rows), c.text);
  }
}

}  // namespace
}  // namespace kestovar::board::testing
