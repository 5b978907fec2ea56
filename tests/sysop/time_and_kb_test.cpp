// The time and kilobyte adjustment screen, on the test host.
#include "sysop/time_and_kb.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "host/bytes.h"
#include "tests/support/test_host.h"

namespace kestovar {
namespace {

using ::testing::ElementsAre;
using testing::TestHost;

template <std::size_t N>
void SetText(char (&field)[N], std::string_view text) {
  // NULs go in first so that a text shorter than the field is ended and padded. The copy goes by
  // the length of the text, so the text must not be longer than N.
  std::fill(field, field + N, '\0');
  std::copy(text.begin(), text.end(), field);
}

// Time left 60, 100 used; 50 kilobytes downloaded of the level's 1000; steps 10 and 100.
struct Fixture {
  // Must stay ahead of module, which is built from it: members are initialised in the order they
  // are declared.
  TestHost host;
  Module module{host};
  Fixture() {
    ConfigRecord& c = module.config;
    c.TimeIncrement = 10;
    c.KbIncrement = 100;
    c.TimeAndKbTextX = 1, c.TimeAndKbTextY = 2;
    SetText(c.TimeAndKbText, "@X0EAdjust");
    c.TimeMenuX = 5, c.TimeMenuY = 5;
    SetText(c.TimeMenuNormal, "@X07time");
    SetText(c.TimeMenuHigh, "@X70TIME");
    c.TimeUnitX = 30, c.TimeUnitY = 5;
    SetText(c.TimeUnit, "min");
    c.TimeColor = 0x1F, c.TimeX = 20, c.TimeY = 5, c.TimeAlign = 5;
    c.KbMenuX = 5, c.KbMenuY = 7;
    SetText(c.KbMenuNormal, "@X07kbytes");
    SetText(c.KbMenuHigh, "@X70KBYTES");
    c.KbUnitX = 30, c.KbUnitY = 7;
    SetText(c.KbUnit, "kb");
    c.KbColor = 0x2F, c.KbX = 20, c.KbY = 7, c.KbAlign = 6;
  }
  // Reads the user record, not the screen, so it shows a change only once AdjustTimeAndKb has
  // written it back.
  std::int32_t Used() { return GetInt32(host.user, user_record::kTimeUsed); }
  std::int32_t Downloaded() { return GetInt32(host.user, user_record::kKilobytesDownloaded); }
  std::string Text(int x, int y, int length) { return host.screen().Text(x, y, length); }
};

TEST(TimeAndKb, DrawsTheScreenAndEscAppliesNothingButStillRefreshes) {
  Fixture f;
  f.host.Remote("\x1b");
  AdjustTimeAndKb(f.module);
  EXPECT_EQ(f.Used(), 100);
  EXPECT_EQ(f.Downloaded(), 50);
  EXPECT_THAT(f.host.CallsTo("HostRefreshUser"), ElementsAre("HostRefreshUser()"));
  // The refresh has to be the last call of all, after every draw and any change to the user
  // record. It is made even though Esc came first and nothing was stepped.
  EXPECT_EQ(f.host.calls().back(), "HostRefreshUser()");
  // The fixed texts, once each, in their order, then the highlighted time label.
  EXPECT_THAT(f.host.CallsTo("HostGotoXY"),
              ElementsAre("HostGotoXY(1, 2)", "HostGotoXY(5, 5)", "HostGotoXY(30, 5)",
                          "HostGotoXY(5, 7)", "HostGotoXY(30, 7)", "HostGotoXY(5, 5)",
                          "HostGotoXY(20, 5)", "HostGotoXY(20, 7)"));
  EXPECT_EQ(f.Text(1, 2, 6), "Adjust");
  EXPECT_EQ(f.Text(5, 5, 4), "TIME");
  EXPECT_EQ(f.Text(5, 7, 6), "kbytes");
  EXPECT_EQ(f.Text(20, 5, 5), "   60");
  EXPECT_EQ(f.host.screen().At(20, 5).attribute, 0x1F);
  // The limit of 1000 less the 50 already downloaded leaves 950, right-aligned in the 6 columns of
  // KbAlign.
  EXPECT_EQ(f.Text(20, 7, 6), "   950");
  EXPECT_EQ(f.host.screen().At(20, 7).attribute, 0x2F);
}

// The screen shows what is left while the record holds what is used, so the two move in opposite
// directions. Up, up, down on time adds 10 + 10 - 10 = 10: the screen goes from 60 to 70 and the
// time used from 100 to 90. One step up on kilobytes shows 950 + 100 = 1050 and stores 50 - 100 =
// -50; neither value is held at zero.
TEST(TimeAndKb, KeysStepTheCurrentFieldAndEscAppliesTheSums) {
  struct Row {
    const char* label;
    const char* keys;
    std::string time_shown;
    std::string kb_shown;
    std::int32_t used;
    std::int32_t downloaded;
  };
  // The digits 8 and 2 do the same as cursor up and down. The last \x1b in each row is the Esc key
  // on its own, so it has to be told apart from the \x1b that opens a cursor sequence such as
  // \x1b[A.
  const Row rows[] = {
      {"up, up, down on time", "\x1b[A\x1b[A\x1b[B\x1b", "   70", "   950", 90, 50},
      {"8, 8, 2 on time", "882\x1b", "   70", "   950", 90, 50},
      {"tab, up on kilobytes", "\t\x1b[A\x1b", "   60", "  1050", 100, -50},
      {"tab, 2 twice on kilobytes", "\t22\x1b", "   60", "   750", 100, 250},
      {"tab twice returns to time", "\t\t8\x1b", "   70", "   950", 90, 50},
      {"taken back before Esc", "8282\x1b", "   60", "   950", 100, 50},
      {"down past zero", "2222222\x1b", "  -10", "   950", 170, 50},
      {"other keys change nothing", "5x\r\x1b[D\x1b[C\x1b", "   60", "   950", 100, 50},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // A new fixture for each row, because the previous row may have changed the user record.
    Fixture f;
    f.host.Remote(row.keys);
    AdjustTimeAndKb(f.module);
    EXPECT_EQ(f.Text(20, 5, 5), row.time_shown);
    EXPECT_EQ(f.Text(20, 7, 6), row.kb_shown);
    EXPECT_EQ(f.Used(), row.used);
    EXPECT_EQ(f.Downloaded(), row.downloaded);
  }
}

// The labels trade places: the field being left goes back to its normal text and the new one takes
// its highlighted text. The attributes come from the @X07 and @X70 codes in those texts.
TEST(TimeAndKb, TabRedrawsTheLabels) {
  Fixture f;
  f.host.Remote("\t\x1b");
  AdjustTimeAndKb(f.module);
  EXPECT_EQ(f.Text(5, 5, 4), "time");
  EXPECT_EQ(f.host.screen().At(5, 5).attribute, 0x07);
  EXPECT_EQ(f.Text(5, 7, 6), "KBYTES");
  EXPECT_EQ(f.host.screen().At(5, 7).attribute, 0x70);

  // With two fields the second Tab wraps round to the first, so the labels end as they began.
  Fixture g;
  g.host.Remote("\t\t\x1b");
  AdjustTimeAndKb(g.module);
  EXPECT_EQ(g.Text(5, 5, 4), "TIME");
  EXPECT_EQ(g.Text(5, 7, 6), "kbytes");
}

TEST(TimeAndKb, FieldWidthComesFromTheAlignSetting) {
  struct Row {
    const char* label;
    std::int16_t align;
    std::int16_t time_left;
    const char* keys;
    std::string printed;  // the last time value printed
    std::string screen;   // what the screen shows there, 5 columns
  };
  // A width pads but neither cuts nor clears. With width 1 the value 100 steps down through 90,
  // whose two digits leave the last 0 of 100 standing, to 10 and then 0, whose single digit leaves
  // "000" on the screen. With width 8 the -5 sits in columns 26 and 27, beyond the five columns
  // read from column 20.
  const Row rows[] = {
      {"right-aligned", 5, 60, "\x1b", "   60", "   60"},
      {"negative: left-aligned", -5, 60, "\x1b", "60   ", "60   "},
      {"zero: no padding", 0, 60, "\x1b", "60", "60   "},
      {"narrow field leaves stale digits", 1, 100, "2222222222\x1b", "0", "000  "},
      {"wider than the number", 8, -5, "\x1b", "      -5", "     "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Fixture f;
    f.module.config.TimeAlign = row.align;
    f.module.config.TimeIncrement = 10;
    f.host.time_left = row.time_left;
    f.host.Remote(row.keys);
    AdjustTimeAndKb(f.module);
    const auto prints = f.host.CallsTo("HostPrint");
    ASSERT_GE(prints.size(), 2u);
    // Each redraw prints the time first and the kilobytes after it, so the last time value is the
    // last print but one. The check on the size above keeps this index from going below zero.
    EXPECT_EQ(prints[prints.size() - 2], "HostPrint(\"" + row.printed + "\")");
    EXPECT_EQ(f.Text(20, 5, 5), row.screen);
  }
}

TEST(TimeAndKb, KilobyteLimitComesFromTheFirstEntryOfTheUsersLevel) {
  struct Row {
    const char* label;
    std::vector<std::pair<std::int16_t, std::int16_t>> entries;  // level, limit
    std::int16_t count;
    std::string kb_shown;
  };
  // The value shown is the limit less the 50 downloaded: 2000 gives 1950, -100 gives -150 and a
  // level without an entry counts as 0 and gives -50. The scan has to stop at the count or at the
  // end of the table, whichever comes first, and a negative count means no entries.
  const Row rows[] = {
      {"first of two entries for level 10", {{5, 300}, {10, 2000}, {10, 4000}}, 3, "  1950"},
      {"negative limit", {{10, -100}}, 1, "  -150"},
      {"no entry for the level: limit 0", {{5, 300}, {20, 700}}, 2, "   -50"},
      {"count stops the scan", {{5, 300}, {10, 2000}}, 1, "   -50"},
      {"count larger than the table", {{5, 300}}, 40, "   -50"},
      {"negative count", {{10, 2000}}, -1, "   -50"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Fixture f;
    // Bytes that the loop below does not set stay 0xEE, so a read at a wrong offset gives an odd
    // number instead of a harmless zero.
    f.host.limits.assign(row.entries.size() * limit_entry::kSize, 0xEE);
    for (std::size_t i = 0; i < row.entries.size(); ++i) {
      const auto entry = std::span(f.host.limits).subspan(i * limit_entry::kSize);
      PutInt16(entry, limit_entry::kLevel, row.entries[i].first);
      PutInt16(entry, limit_entry::kKilobyteLimit, row.entries[i].second);
    }
    // Set apart from the table, so that a row can give a count that does not fit the entries.
    f.host.limit_count = row.count;
    f.host.Remote("\x1b");
    AdjustTimeAndKb(f.module);
    EXPECT_EQ(f.Text(20, 7, 6), row.kb_shown);
    // The limit only affects what is shown; without a step the stored count stays as it was.
    EXPECT_EQ(f.Downloaded(), 50);
  }
}

}  // namespace
}  // namespace kestovar
