/*
 * Checks that terminal bytes become 16-bit BIOS key codes, however the bytes are cut into pieces.
 * A table pairs byte strings with the expected keys, and DecodeInParts runs them through a decoder
 * by feeding, taking the keys, flushing at the end and taking the rest. The table is run whole,
 * split in two at every place, and byte by byte. Further tests look at the bytes held back between
 * feeds and at the codes of the printable ASCII characters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/keyboard/key_decoder.h"

namespace kestovar::board {
namespace {

using Keys = std::vector<std::uint16_t>;

// An empty keys list means that the bytes are swallowed without a key.
struct Row {
  const char* label;
  // A std::string, since the overlong rows are joined at run time from 40 digits. The tests take
  // views into it, which stay valid because the table lives as long as the program.
  std::string bytes;
  Keys keys;
};

// The high byte is the scan code and the low byte the character: "a" is 0x1E61, scan code 0x1E and
// character 0x61. Up has no character, so it is 0x4800. Characters that come as UTF-8 carry their
// CP437 byte and scan code 0, as 0x0082 for e acute. Some literals are cut in two because a hex
// escape takes in every hex digit after it: "\x1b" followed directly by 1 would be read as one
// number.
const Row kRows[] = {
    {"a", "a", {0x1E61}},
    {"A", "A", {0x1E41}},
    {"z", "z", {0x2C7A}},
    {"1", "1", {0x0231}},
    {"!", "!", {0x0221}},
    {"0", "0", {0x0B30}},
    {"slash", "/", {0x352F}},
    {"tilde", "~", {0x297E}},
    {"space", " ", {0x3920}},
    {"Enter", "\r", {0x1C0D}},
    {"Tab", "\t", {0x0F09}},
    {"Backspace as DEL", "\x7f", {0x0E08}},
    {"Backspace as BS", "\b", {0x0E08}},
    {"Ctrl-A", "\x01", {0x1E01}},
    {"Ctrl-C", "\x03", {0x2E03}},
    {"Escape alone", "\x1b", {0x011B}},
    {"Alt-x", "\x1bx", {0x2D00}},
    {"Alt-X", "\x1bX", {0x2D00}},
    {"Alt-J", "\x1bj", {0x2400}},
    {"Alt-1",
     "\x1b"
     "1",
     {0x7800}},
    {"Alt-0",
     "\x1b"
     "0",
     {0x8100}},
    {"Alt-O alone", "\x1bO", {0x1800}},
    {"Alt-[ alone", "\x1b[", {0x1A00}},
    {"Up", "\x1b[A", {0x4800}},
    {"Down", "\x1b[B", {0x5000}},
    {"Right", "\x1b[C", {0x4D00}},
    {"Left", "\x1b[D", {0x4B00}},
    {"Up SS3", "\x1bOA", {0x4800}},
    {"Down SS3", "\x1bOB", {0x5000}},
    {"Right SS3", "\x1bOC", {0x4D00}},
    {"Left SS3", "\x1bOD", {0x4B00}},
    {"Home", "\x1b[H", {0x4700}},
    {"End", "\x1b[F", {0x4F00}},
    {"Home SS3", "\x1bOH", {0x4700}},
    {"End SS3", "\x1bOF", {0x4F00}},
    {"Home ~", "\x1b[1~", {0x4700}},
    {"Ins", "\x1b[2~", {0x5200}},
    {"Del", "\x1b[3~", {0x5300}},
    {"End ~", "\x1b[4~", {0x4F00}},
    {"PgUp", "\x1b[5~", {0x4900}},
    {"PgDn", "\x1b[6~", {0x5100}},
    {"Home rxvt", "\x1b[7~", {0x4700}},
    {"End rxvt", "\x1b[8~", {0x4F00}},
    {"Shift-Tab", "\x1b[Z", {0x0F00}},
    {"F1 SS3", "\x1bOP", {0x3B00}},
    {"F2 SS3", "\x1bOQ", {0x3C00}},
    {"F3 SS3", "\x1bOR", {0x3D00}},
    {"F4 SS3", "\x1bOS", {0x3E00}},
    {"F1", "\x1b[11~", {0x3B00}},
    {"F2", "\x1b[12~", {0x3C00}},
    {"F3", "\x1b[13~", {0x3D00}},
    {"F4", "\x1b[14~", {0x3E00}},
    {"F5", "\x1b[15~", {0x3F00}},
    {"F6", "\x1b[17~", {0x4000}},
    {"F7", "\x1b[18~", {0x4100}},
    {"F8", "\x1b[19~", {0x4200}},
    {"F9", "\x1b[20~", {0x4300}},
    {"F10", "\x1b[21~", {0x4400}},
    {"F11", "\x1b[23~", {0x8500}},
    {"F12", "\x1b[24~", {0x8600}},
    {"F1 Linux console", "\x1b[[A", {0x3B00}},
    {"F5 Linux console", "\x1b[[E", {0x3F00}},
    {"keypad 8 application mode", "\x1bOx", {0x4838}},
    {"keypad Enter application mode", "\x1bOM", {0xE00D}},
    {"keys in a row", "ab\x1b[Ac", {0x1E61, 0x3062, 0x4800, 0x2E63}},
    {"unknown CSI dropped", "\x1b[1;5Ab", {0x3062}},
    {"unknown SS3 dropped", "\x1bOzb", {0x3062}},
    {"SS3 with a modifier dropped", "\x1bO5Pb", {0x3062}},
    {"CSI broken by Enter", "\x1b[1\r", {0x1C0D}},
    {"unfinished CSI at the end", "\x1b[1;", {0x011B, 0x1A5B, 0x0231, 0x273B}},
    {"Escape twice", "\x1b\x1b", {0x011B, 0x011B}},
    {"Escape then Up", "\x1b\x1b[A", {0x011B, 0x4800}},
    {"Escape then Enter", "\x1b\r", {0x1C00}},
    {"overlong CSI dropped", "\x1b[" + std::string(40, '1') + "qw", {0x1177}},
    {"overlong CSI broken off", "\x1b[" + std::string(40, '1') + "\r", {0x1C0D}},
    {"UTF-8 e acute", "\xC3\xA9", {0x0082}},
    {"UTF-8 u umlaut", "\xC3\xBC", {0x0081}},
    {"UTF-8 box corner", "\xE2\x95\x94", {0x00C9}},
    {"UTF-8 smiley glyph", "\xE2\x98\xBA", {0x0001}},
    {"UTF-8 unmapped dropped",
     "\xE2\x82\xAC"
     "a",
     {0x1E61}},
    {"UTF-8 emoji dropped", "\xF0\x9F\x98\x80", {}},
    {"raw CP437 byte", "\xC9", {0x00C9}},
    {"UTF-8 never completed", "\xE2", {0x00E2}},
};

// Feeds `parts` one after the other, taking the keys after each, then flushes.
Keys DecodeInParts(const std::vector<std::string_view>& parts) {
  // A new decoder for each call, so bytes held from one row cannot leak into the next.
  KeyDecoder decoder;
  Keys keys;
  const auto drain = [&] {
    while (const auto key = decoder.Next()) keys.push_back(*key);
  };
  for (const std::string_view part : parts) {
    decoder.Feed(part);
    // Taking the keys after each part shows a key given out too early: if ESC were decoded before
    // "[A" came, Up would yield extra keys.
    drain();
  }
  // Only the flush settles what is still open. A lone ESC becomes 0x011B here, and the unfinished
  // "\x1b[1;" becomes four keys: Escape, [, 1 and ;.
  decoder.Flush();
  drain();
  EXPECT_FALSE(decoder.PendingEscape());
  return keys;
}

TEST(KeyDecoder, SequenceTable) {
  for (const Row& row : kRows) EXPECT_EQ(DecodeInParts({row.bytes}), row.keys) << row.label;
}

TEST(KeyDecoder, EverySplitAcrossFeedsGivesTheSameKeys) {
  for (const Row& row : kRows) {
    const std::string_view bytes = row.bytes;
    // Both parts hold at least one byte, so Up is split as ESC and "[A", then as "ESC[" and "A".
    // One-byte rows skip this loop.
    for (std::size_t split = 1; split < bytes.size(); ++split) {
      EXPECT_EQ(DecodeInParts({bytes.substr(0, split), bytes.substr(split)}), row.keys)
          << row.label << " split at " << split;
    }
    // Single bytes stop the decoder in every intermediate state within one run; the overlong row
    // with "qw" takes 44 feeds.
    std::vector<std::string_view> one_by_one;
    for (std::size_t i = 0; i < bytes.size(); ++i) one_by_one.push_back(bytes.substr(i, 1));
    EXPECT_EQ(DecodeInParts(one_by_one), row.keys) << row.label << " byte by byte";
  }
}

// No flush happens until the last step, so a key can come only from a finished sequence.
TEST(KeyDecoder, HeldBytesWaitForTheEscapeWait) {
  KeyDecoder decoder;
  decoder.Feed("\x1b");
  EXPECT_TRUE(decoder.PendingEscape());
  EXPECT_FALSE(decoder.Next().has_value());
  // ESC and [ could already be Alt-[, which is 0x1A00, but as more may follow they must stay held.
  decoder.Feed("[");
  EXPECT_TRUE(decoder.PendingEscape());
  EXPECT_FALSE(decoder.Next().has_value());
  decoder.Feed("A");
  EXPECT_FALSE(decoder.PendingEscape());
  EXPECT_EQ(decoder.Next(), 0x4800);

  // Two of the three bytes of the box corner. Despite its name, PendingEscape also reports an
  // unfinished character, so the caller waits for that too.
  decoder.Feed("\xE2\x95");
  EXPECT_TRUE(decoder.PendingEscape()) << "half a UTF-8 character";
  decoder.Feed("\x94");
  EXPECT_EQ(decoder.Next(), 0x00C9);

  decoder.Feed("\x1b");
  decoder.Flush();
  EXPECT_FALSE(decoder.PendingEscape());
  EXPECT_EQ(decoder.Next(), 0x011B);
  EXPECT_FALSE(decoder.Next().has_value());
}

// Stops before 0x7F, because DEL is decoded as Backspace, 0x0E08, and does not carry its own
// value.
TEST(KeyDecoder, EveryAsciiCharacterCarriesItself) {
  for (int character = 0x20; character < 0x7F; ++character) {
    const std::uint16_t key = BiosKeyForCharacter(static_cast<std::uint8_t>(character));
    EXPECT_EQ(key & 0xFF, character);
    // A zero high byte is what the UTF-8 characters have; a typed ASCII character must have a scan
    // code as well.
    EXPECT_NE(key >> 8, 0) << "no scan code for " << static_cast<char>(character);
  }
}

}  // namespace
}  // namespace kestovar::board
