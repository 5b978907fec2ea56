// The INI compiler and the loader: the compiled image byte for byte at the offsets of its fields,
// the order of the key reads, the stamp decisions, images of every length, and the missing-INI
// report.
#include "config/config_loader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "config/config_image.h"
#include "host/format.h"
#include "tests/support/test_host.h"

namespace kestovar {
namespace {

using testing::Escaped;
using testing::TestHost;

constexpr std::size_t kImageSize = 4749;
using Image = std::vector<std::uint8_t>;

enum class Kind { kNumber, kFlag, kText };

// A key, the offset of its field in the image and the size it is read with.
struct Field {
  const char* key;
  Kind kind;
  std::size_t offset;
  std::size_t read_size;
};

// The single keys in reading order, with the image offsets of their fields.
const Field kSingleFields[] = {
    {"OperatingSystem", Kind::kNumber, 0x0004, 5},
    {"ClearScreen", Kind::kFlag, 0x0006, 5},
    {"JumpToLine", Kind::kNumber, 0x0007, 5},
    {"WaitAfterExecution", Kind::kFlag, 0x0009, 5},
    {"ReturnTo", Kind::kFlag, 0x000A, 5},
    {"InterceptDosshell", Kind::kFlag, 0x001A, 5},
    {"DosshellANSI", Kind::kText, 0x000B, 15},
    {"AskUploadDescription", Kind::kFlag, 0x001B, 5},
    {"ShowMenuFunctionMenu", Kind::kFlag, 0x001C, 5},
    {"TimeIncrement", Kind::kNumber, 0x001D, 5},
    {"KbIncrement", Kind::kNumber, 0x001F, 5},
    {"TVViewANSI", Kind::kText, 0x0021, 15},
    {"TVFirstLine", Kind::kNumber, 0x0030, 5},
    {"TVLastLine", Kind::kNumber, 0x0032, 5},
    {"TVShowSpinWheel", Kind::kFlag, 0x0034, 5},
    {"TVPathX", Kind::kNumber, 0x0035, 5},
    {"TVPathY", Kind::kNumber, 0x0037, 5},
    {"TVPathColor", Kind::kNumber, 0x0039, 5},
    {"TVColor", Kind::kNumber, 0x003B, 5},
    {"TVPercentX", Kind::kNumber, 0x003D, 5},
    {"TVPercentY", Kind::kNumber, 0x003F, 5},
    {"TVPercentColor", Kind::kNumber, 0x0041, 5},
    {"TVPercentSignColor", Kind::kNumber, 0x0043, 5},
    {"TVFuzzySearchRate", Kind::kNumber, 0x0045, 5},
    {"TVBarLength", Kind::kNumber, 0x0047, 5},
    {"TVBarX", Kind::kNumber, 0x0049, 5},
    {"TVBarY", Kind::kNumber, 0x004B, 5},
    {"TVForeChar", Kind::kText, 0x004D, 5},
    {"TVForeColor", Kind::kNumber, 0x0057, 5},
    {"TVBackChar", Kind::kText, 0x0052, 5},
    {"TVBackColor", Kind::kNumber, 0x0059, 5},
    {"DirTempFile", Kind::kText, 0x005B, 15},
    {"DirViewANSI", Kind::kText, 0x00AB, 15},
    {"DirFirstLine", Kind::kNumber, 0x00BA, 5},
    {"DirLastLine", Kind::kNumber, 0x00BC, 5},
    {"DirPathX", Kind::kNumber, 0x00BE, 5},
    {"DirPathY", Kind::kNumber, 0x00C0, 5},
    {"DirPathColor", Kind::kNumber, 0x00C2, 5},
    {"DirColor", Kind::kNumber, 0x00C4, 5},
    {"DirPercentX", Kind::kNumber, 0x00C6, 5},
    {"DirPercentY", Kind::kNumber, 0x00C8, 5},
    {"DirPercentColor", Kind::kNumber, 0x00CA, 5},
    {"DirPercentSignColor", Kind::kNumber, 0x00CC, 5},
    {"DirBarLength", Kind::kNumber, 0x00CE, 5},
    {"DirBarX", Kind::kNumber, 0x00D0, 5},
    {"DirBarY", Kind::kNumber, 0x00D2, 5},
    {"DirForeChar", Kind::kText, 0x00D4, 5},
    {"DirForeColor", Kind::kNumber, 0x00DE, 5},
    {"DirBackChar", Kind::kText, 0x00D9, 5},
    {"DirBackColor", Kind::kNumber, 0x00E0, 5},
    {"MFViewANSI", Kind::kText, 0x00E2, 15},
    {"MFMenuFirstLine", Kind::kNumber, 0x00F1, 5},
    {"MFDisplayOnScreen", Kind::kNumber, 0x00F3, 5},
    {"MFManualLine", Kind::kNumber, 0x00F5, 5},
    {"MFDataLineLine", Kind::kNumber, 0x00F7, 5},
    {"MFMenuNormal", Kind::kNumber, 0x00F9, 5},
    {"MFMenuHigh", Kind::kNumber, 0x00FB, 5},
    {"TimeAndKbTextX", Kind::kNumber, 0x00FD, 5},
    {"TimeAndKbTextY", Kind::kNumber, 0x00FF, 5},
    {"TimeAndKbText", Kind::kText, 0x0101, 160},
    {"TimeMenuX", Kind::kNumber, 0x01A1, 5},
    {"TimeMenuY", Kind::kNumber, 0x01A3, 5},
    {"TimeMenuNormal", Kind::kText, 0x01A5, 160},
    {"TimeMenuHigh", Kind::kText, 0x0245, 160},
    {"TimeColor", Kind::kNumber, 0x02E5, 5},
    {"TimeX", Kind::kNumber, 0x02E7, 5},
    {"TimeY", Kind::kNumber, 0x02E9, 5},
    {"TimeAlign", Kind::kNumber, 0x02EB, 5},
    {"TimeUnitX", Kind::kNumber, 0x02ED, 5},
    {"TimeUnitY", Kind::kNumber, 0x02EF, 5},
    {"TimeUnit", Kind::kText, 0x02F1, 160},
    {"KbMenuX", Kind::kNumber, 0x0391, 5},
    {"KbMenuY", Kind::kNumber, 0x0393, 5},
    {"KbMenuNormal", Kind::kText, 0x0395, 160},
    {"KbMenuHigh", Kind::kText, 0x0435, 160},
    {"KbColor", Kind::kNumber, 0x04D5, 5},
    {"KbX", Kind::kNumber, 0x04D7, 5},
    {"KbY", Kind::kNumber, 0x04D9, 5},
    {"KbAlign", Kind::kNumber, 0x04DB, 5},
    {"KbUnitX", Kind::kNumber, 0x04DD, 5},
    {"KbUnitY", Kind::kNumber, 0x04DF, 5},
    {"KbUnit", Kind::kText, 0x04E1, 160},
};

// The six keys of a menu item in reading order: slot 0 of each array, slot size, read size.
struct ItemArray {
  const char* format;
  Kind kind;
  std::size_t offset;
  std::size_t slot_size;
  std::size_t read_size;
};
const ItemArray kItemArrays[] = {
    {"MenuNormal_%i", Kind::kText, 0x0581, 160, 160},
    {"MenuHigh_%i", Kind::kText, 0x0BC1, 160, 160},
    {"MenuHotkeyUpper_%i", Kind::kText, 0x1201, 5, 5},
    {"MenuHotkeyLower_%i", Kind::kText, 0x1233, 5, 5},
    {"MenuX_%i", Kind::kNumber, 0x1265, 2, 3},
    {"MenuY_%i", Kind::kNumber, 0x1279, 2, 3},
};

// One key as it is read: its name, field offset and read size.
struct KeyRead {
  std::string key;
  Kind kind;
  std::size_t offset;
  std::size_t read_size;
};

// All 124 key reads in the order the compiler makes them.
std::vector<KeyRead> AllKeyReads() {
  std::vector<KeyRead> reads;
  for (const Field& field : kSingleFields) {
    reads.push_back({field.key, field.kind, field.offset, field.read_size});
  }
  for (int item = 1; item <= 7; ++item) {
    for (const ItemArray& array : kItemArrays) {
      reads.push_back({Format(array.format, item), array.kind,
                       array.offset + static_cast<std::size_t>(item) * array.slot_size,
                       array.read_size});
    }
  }
  return reads;
}

void PutLittle16(Image& image, std::size_t offset, int value) {
  image[offset] = static_cast<std::uint8_t>(value & 0xFF);
  image[offset + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

std::uint16_t DosDate(int year, int month, int day) {
  return static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
std::uint16_t DosTime(int hour, int minute, int second) {
  return static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

// A value for every key, chosen so that each read shows its own field: numbers distinct and
// some negative, flags alternating, texts longer than their read size so that each is cut.
struct Setting {
  KeyRead read;
  std::string ini_value;
};
std::vector<Setting> FullSettings() {
  std::vector<Setting> settings;
  int index = 0;
  for (const KeyRead& read : AllKeyReads()) {
    std::string value;
    if (read.key == "OperatingSystem") {
      value = "258";  // low 8 bits: routine 2
    } else if (read.kind == Kind::kNumber && read.read_size == 3) {
      value = std::to_string(10 + index % 90) + "7";  // three digits, cut to two
    } else if (read.kind == Kind::kNumber) {
      value = std::to_string(index * 97 % 2000 - 999);
    } else if (read.kind == Kind::kFlag) {
      value = index % 2 == 0 ? "Yes" : "No";
    } else {
      for (std::size_t i = 0; i < read.read_size + 5; ++i) {
        value.push_back(static_cast<char>('A' + (index + static_cast<int>(i)) % 26));
      }
    }
    settings.push_back({read, value});
    ++index;
  }
  return settings;
}

// The INI text of the settings, with per-item keys for items 0, 8 and 9 that must have no
// effect, written first so that a reader of those would find them.
std::string IniText(const std::vector<Setting>& settings) {
  std::string text = "; Kestovar test configuration\r\n";
  for (const char* stray : {"MenuNormal_0", "MenuHigh_8", "MenuHotkeyUpper_0", "MenuHotkeyLower_9",
                            "MenuX_0", "MenuY_8", "MenuX_9", "MenuNormal_10"}) {
    text += std::string(stray) + " = 99\r\n";
  }
  for (const Setting& setting : settings) {
    text += setting.read.key + " = " + setting.ini_value + "\r\n";
  }
  return text;
}

// The image the settings give over a record whose every byte held `fill`, stated from the
// offsets above.
Image ExpectedImage(const std::vector<Setting>& settings, std::uint8_t fill, std::uint16_t date,
                    std::uint16_t time) {
  Image image(kImageSize, fill);
  PutLittle16(image, 0x0000, date);
  PutLittle16(image, 0x0002, time);
  for (const Setting& setting : settings) {
    const KeyRead& read = setting.read;
    std::string value = setting.ini_value.substr(0, read.read_size - 1);
    switch (read.kind) {
      case Kind::kNumber:
        PutLittle16(image, read.offset, std::atoi(value.c_str()));
        break;
      case Kind::kFlag:
        image[read.offset] = value == "Yes" ? 1 : 0;
        break;
      case Kind::kText:
        std::copy(value.begin(), value.end(), image.begin() + static_cast<long>(read.offset));
        image[read.offset + value.size()] = 0;
        break;
    }
  }
  return image;
}

Image AsImage(const std::string& bytes) {
  return Image(bytes.begin(), bytes.end());
}
Image RecordImage(const Module& module) {
  const auto bytes = RecordBytes(module.config);
  return Image(bytes.begin(), bytes.end());
}

// The offsets where two images differ, for a readable failure.
std::string Differences(const Image& actual, const Image& expected) {
  std::string text;
  if (actual.size() != expected.size()) {
    text += Format("size %zu, expected %zu; ", actual.size(), expected.size());
  }
  int shown = 0;
  for (std::size_t i = 0; i < std::min(actual.size(), expected.size()) && shown < 12; ++i) {
    if (actual[i] != expected[i]) {
      text += Format("%04zXh: %02X not %02X; ", i, actual[i], expected[i]);
      ++shown;
    }
  }
  return text;
}

// A row's label as its test name.
template <typename Row>
std::string LabelOf(const ::testing::TestParamInfo<Row>& row) {
  return row.param.label;
}

#define EXPECT_IMAGE(actual, expected)                                                        \
  do {                                                                                        \
    const Image& actual_image = (actual);                                                     \
    const Image& expected_image = (expected);                                                 \
    EXPECT_TRUE(actual_image == expected_image) << Differences(actual_image, expected_image); \
  } while (false)

class ConfigTest : public ::testing::Test {
 protected:
  // The INI stamp used unless a test sets another.
  static constexpr int kYear = 2026, kMonth = 3, kDay = 14, kHour = 15, kMinute = 9, kSecond = 26;

  void WriteIni(const std::string& text) {
    host.WriteFile("KESTOVAR.INI", text);
    host.SetFileTime("KESTOVAR.INI", kYear, kMonth, kDay, kHour, kMinute, kSecond);
  }
  std::uint16_t IniDate() const { return DosDate(kYear, kMonth, kDay); }
  std::uint16_t IniTime() const { return DosTime(kHour, kMinute, kSecond); }
  Image ImageFile() const { return AsImage(host.ReadFile("KESTOVAR.BCF")); }
  std::size_t KeyReads() const { return host.CallsTo("HostIniRead").size(); }

  TestHost host;
  Module module{host};
};

TEST_F(ConfigTest, FreshCompileWritesTheExpectedImage) {
  const auto settings = FullSettings();
  WriteIni(IniText(settings));
  LoadConfig(module);

  const Image expected = ExpectedImage(settings, 0x00, IniDate(), IniTime());
  EXPECT_IMAGE(ImageFile(), expected);
  EXPECT_IMAGE(RecordImage(module), expected);
  // The stamp, date first, in the first four bytes.
  const Image file = ImageFile();
  ASSERT_EQ(file.size(), kImageSize);
  EXPECT_EQ(file[0] | file[1] << 8, IniDate());
  EXPECT_EQ(file[2] | file[3] << 8, IniTime());
  EXPECT_EQ(host.CallsTo("ReplaceFile").size(), 1u);
  EXPECT_EQ(module.keys.IdleRoutine, 2);  // the low 8 bits of 258
}

TEST_F(ConfigTest, CompileReadsEveryKeyOnceInOrderWithItsSize) {
  WriteIni(IniText(FullSettings()));
  LoadConfig(module);

  std::vector<std::string> expected;
  for (const KeyRead& read : AllKeyReads()) {
    expected.push_back("HostIniRead(\"<sys>/KESTOVAR.INI\", \"" + read.key + "\", " +
                       std::to_string(read.read_size) + ")");
  }
  std::vector<std::string> actual;
  for (const std::string& call : host.CallsTo("HostIniRead")) {
    actual.push_back(call.substr(0, call.find(" -> ")));
  }
  ASSERT_EQ(expected.size(), 124u);
  EXPECT_EQ(actual, expected);
}

TEST_F(ConfigTest, UnchangedIniReadsNoKey) {
  WriteIni(IniText(FullSettings()));
  LoadConfig(module);
  const Image compiled = ImageFile();

  Module fresh(host);  // a new instance over the same system directory
  host.ClearCalls();
  LoadConfig(fresh);
  // One existence test and one search for the INI file, one existence test and one read of
  // the image: no key is read and nothing is written.
  const std::vector<std::string> expected = {
      "FileExists(\"<sys>/KESTOVAR.INI\") -> 1",
      "FindFirst(\"<sys>/KESTOVAR.INI\", 0x10) -> \"KESTOVAR.INI\"",
      "FileExists(\"<sys>/KESTOVAR.BCF\") -> 1",
      "OpenBinary(\"<sys>/KESTOVAR.BCF\", rb) -> 1",
  };
  EXPECT_EQ(host.calls(), expected);
  EXPECT_IMAGE(RecordImage(fresh), compiled);
  EXPECT_EQ(fresh.keys.IdleRoutine, 2);  // selected also when nothing was compiled
}

struct StampRow {
  const char* label;
  int year, month, day, hour, minute, second;
  bool compiles;
};
void PrintTo(const StampRow& row, std::ostream* out) {
  *out << row.label;
}

class ConfigStamp : public ConfigTest, public ::testing::WithParamInterface<StampRow> {};

// The first compile stores 2026-03-14 15:09:26; the INI text is then edited (JumpToLine 1 -> 2)
// and given the row's stamp.
TEST_P(ConfigStamp, CompilesOnlyForALaterStamp) {
  const StampRow& row = GetParam();
  WriteIni("JumpToLine = 1\n");
  LoadConfig(module);
  host.WriteFile("KESTOVAR.INI", "JumpToLine = 2\n");
  host.SetFileTime("KESTOVAR.INI", row.year, row.month, row.day, row.hour, row.minute, row.second);

  Module fresh(host);
  host.ClearCalls();
  LoadConfig(fresh);
  const Image file = ImageFile();
  if (row.compiles) {
    EXPECT_EQ(KeyReads(), 124u);
    EXPECT_EQ(file[0x0007], 2);
    EXPECT_EQ(file[0] | file[1] << 8, DosDate(row.year, row.month, row.day));
    EXPECT_EQ(file[2] | file[3] << 8, DosTime(row.hour, row.minute, row.second));
  } else {
    EXPECT_EQ(KeyReads(), 0u);
    EXPECT_EQ(file[0x0007], 1);
    EXPECT_EQ(file[0] | file[1] << 8, IniDate());
  }
  EXPECT_IMAGE(RecordImage(fresh), file);
}

const StampRow kStampRows[] = {
    {"older_restored_from_a_backup", 2025, 12, 1, 10, 0, 0, false},
    {"equal", 2026, 3, 14, 15, 9, 26, false},
    {"one_second_later_same_two_second_step", 2026, 3, 14, 15, 9, 27, false},
    {"earlier_day_later_time", 2026, 3, 13, 23, 59, 58, false},
    {"later_the_same_day", 2026, 3, 14, 15, 9, 28, true},
    {"later_day_earlier_time", 2026, 3, 15, 1, 0, 0, true},
};
INSTANTIATE_TEST_SUITE_P(Stamps, ConfigStamp, ::testing::ValuesIn(kStampRows), LabelOf<StampRow>);

// A compile that follows a read of the image overwrites only the bytes the keys write: the
// tail of DirTempFile, the unused menu slots and the bytes behind each text's terminator keep
// what the image held.
TEST_F(ConfigTest, CompileOverAnImageKeepsEveryByteNoKeyWrites) {
  const auto settings = FullSettings();
  WriteIni(IniText(settings));
  Image old_image(kImageSize, 0x5A);
  PutLittle16(old_image, 0, 0);  // stamp 0: older than any INI text
  PutLittle16(old_image, 2, 0);
  host.WriteFile("KESTOVAR.BCF", std::string(old_image.begin(), old_image.end()));

  LoadConfig(module);
  Image expected = ExpectedImage(settings, 0x5A, IniDate(), IniTime());
  EXPECT_IMAGE(ImageFile(), expected);

  // DirTempFile was given 20 characters: 14 arrive, then the terminator, then the old bytes.
  const Image file = ImageFile();
  std::string dir_temp_file(file.begin() + 0x5B, file.begin() + 0x5B + 14);
  const auto given = std::find_if(settings.begin(), settings.end(),
                                  [](const Setting& s) { return s.read.key == "DirTempFile"; });
  ASSERT_EQ(given->ini_value.size(), 20u);
  EXPECT_EQ(dir_temp_file, given->ini_value.substr(0, 14));
  EXPECT_EQ(file[0x5B + 14], 0);
  EXPECT_TRUE(std::all_of(file.begin() + 0x5B + 15, file.begin() + 0xAB,
                          [](std::uint8_t b) { return b == 0x5A; }));
}

struct ValueRow {
  const char* label;
  std::string ini;  // the INI text
  std::size_t offset;
  int expected;  // the int16 at offset, or the flag byte when is_flag
  bool is_flag;
};
void PrintTo(const ValueRow& row, std::ostream* out) {
  *out << row.label;
}

class ConfigValue : public ConfigTest, public ::testing::WithParamInterface<ValueRow> {};

TEST_P(ConfigValue, ConvertsAsTheKindSays) {
  const ValueRow& row = GetParam();
  WriteIni(row.ini);
  CompileConfig(module);
  const Image record = RecordImage(module);
  if (row.is_flag) {
    EXPECT_EQ(record[row.offset], row.expected);
  } else {
    EXPECT_EQ(static_cast<std::int16_t>(record[row.offset] | record[row.offset + 1] << 8),
              row.expected);
  }
}

const ValueRow kValueRows[] = {
    {"flag_Yes", "ClearScreen = Yes\n", 0x0006, 1, true},
    {"flag_yes", "ClearScreen = yes\n", 0x0006, 0, true},
    {"flag_YES", "ClearScreen = YES\n", 0x0006, 0, true},
    {"flag_Y", "ClearScreen = Y\n", 0x0006, 0, true},
    {"flag_1", "ClearScreen = 1\n", 0x0006, 0, true},
    {"flag_On", "ClearScreen = On\n", 0x0006, 0, true},
    {"flag_Yes_with_more", "ClearScreen = Yes!\n", 0x0006, 0, true},
    {"flag_Yes_cut_from_Yesterday", "ClearScreen = Yesterday\n", 0x0006, 0, true},
    {"flag_Yes_in_quotes", "ClearScreen = \"Yes\"\n", 0x0006, 1, true},
    {"flag_absent", "Other = Yes\n", 0x0006, 0, true},
    {"number_12abc", "JumpToLine = 12abc\n", 0x0007, 12, false},
    {"number_minus_5", "JumpToLine = -5\n", 0x0007, -5, false},
    {"number_empty", "JumpToLine =\n", 0x0007, 0, false},
    {"number_not_numeric", "JumpToLine = abc\n", 0x0007, 0, false},
    {"number_absent", "Other = 7\n", 0x0007, 0, false},
    {"number_cut_to_four", "JumpToLine = 12345\n", 0x0007, 1234, false},
    {"number_9999", "JumpToLine = 9999\n", 0x0007, 9999, false},
    {"number_minus_999", "JumpToLine = -9999\n", 0x0007, -999, false},
    {"number_plus_sign", "JumpToLine = +7\n", 0x0007, 7, false},
    {"number_hexadecimal_is_0", "JumpToLine = 0x1F\n", 0x0007, 0, false},
    {"colour_above_FFh_kept_whole", "TVColor = 1279\n", 0x003B, 1279, false},
    {"item_7_column", "MenuX_7 = 42\n", 0x1273, 42, false},
    {"item_column_cut_to_two", "MenuX_7 = 123\n", 0x1273, 12, false},
    {"item_1_line", "MenuY_1 = -3\n", 0x127B, -3, false},
    {"item_0_column_not_read", "MenuX_0 = 42\n", 0x1265, 0, false},
    {"item_8_line_not_read", "MenuY_8 = 42\n", 0x1279 + 16, 0, false},
};
INSTANTIATE_TEST_SUITE_P(Values, ConfigValue, ::testing::ValuesIn(kValueRows), LabelOf<ValueRow>);

struct ImageRow {
  const char* label;
  std::size_t length;
};
void PrintTo(const ImageRow& row, std::ostream* out) {
  *out << row.label;
}

class ConfigImageLength : public ConfigTest, public ::testing::WithParamInterface<ImageRow> {};

// The image is taken without any check: a short one fills the leading part of the record (the
// rest keeps what it held), a long one gives its first 4749 bytes. No byte is zero, so no text
// field of it holds a terminator.
TEST_P(ConfigImageLength, IsReadAsOneBlock) {
  const ImageRow& row = GetParam();
  WriteIni("JumpToLine = 5\n");
  std::string image(row.length, '\0');
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(1 + (i * 7) % 255);
  if (row.length >= 4) image.replace(0, 4, "\xFF\xFF\xFF\xFF");  // a stamp later than any
  host.WriteFile("KESTOVAR.BCF", image);
  const auto record = RecordBytes(module.config);
  std::fill(record.begin(), record.end(), 0x77);

  LoadConfig(module);
  Image expected(kImageSize, 0x77);
  std::copy_n(image.begin(), std::min(row.length, kImageSize), expected.begin());
  EXPECT_IMAGE(RecordImage(module), expected);
  EXPECT_EQ(KeyReads(), 0u);
  EXPECT_LE(FieldText(module.config.DirTempFile).size(), 80u);
}

const ImageRow kImageRows[] = {
    {"empty", 0},
    {"short", 100},
    {"one_byte_short", kImageSize - 1},
    {"exact_garbage", kImageSize},
    {"long", 5000},
};
INSTANTIATE_TEST_SUITE_P(Lengths, ConfigImageLength, ::testing::ValuesIn(kImageRows),
                         LabelOf<ImageRow>);

// The report of a missing INI file, also when a compiled image lies beside it.
class ConfigMissingIni : public ConfigTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ConfigMissingIni, ReportsAndEndsTheRun) {
  if (GetParam()) host.WriteFile("KESTOVAR.BCF", std::string(kImageSize, '\x01'));
  const int result = CatchRunEnding([&] { LoadConfig(module); }, /*otherwise=*/99);
  EXPECT_EQ(result, RunEnding::kOrdinary);

  auto print = [](std::string_view text) { return "HostPrint(\"" + Escaped(text) + "\")"; };
  const std::vector<std::string> head = {
      "FileExists(\"<sys>/KESTOVAR.INI\") -> 0",
      "HostSetColor(0x0F)",
      print("\nKestovar 1.0"),
      "HostSetColor(0x07)",
      print(" \xC4\xC4 "),
      print("(c) 2026 Kestovar team"),
      "HostSetColor(0x07)",
      print("\n\nWarning! The Sysop installed this PEX incorrect.\n"),
      print("The INI file has not been found! Please check if KESTOVAR.INI is\n"),
      print("in your ProBoard System directory.\n\n"),
  };
  const auto& calls = host.calls();
  ASSERT_GT(calls.size(), head.size() + 2) << host.CallLog();
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + head.size()), head);
  // The Enter prompt, then the form feed and the ordinary end.
  const std::vector<std::string> prompt(calls.begin() + head.size(), calls.end() - 2);
  EXPECT_THAT(prompt, ::testing::Contains(::testing::StartsWith("HostWaitKeys(\"\\r\")")));
  EXPECT_EQ(calls[calls.size() - 2], print("\f"));
  EXPECT_EQ(calls.back(), "HostExit()");
  EXPECT_EQ(KeyReads(), 0u);
  EXPECT_TRUE(host.CallsTo("OpenBinary").empty());
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutImage, ConfigMissingIni, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& row) {
                           return row.param ? "image" : "no_image";
                         });

TEST(ConfigBanner, CopyrightLineFitsAndNamesTheProject) {
  TestHost host;
  ShowBanner(host);
  const auto prints = host.CallsTo("HostPrint");
  ASSERT_EQ(prints.size(), 4u);
  const std::string line = prints[2].substr(11, prints[2].size() - 13);
  EXPECT_LE(line.size(), 24u);
  EXPECT_THAT(line, ::testing::HasSubstr("Kestovar"));
}

// A system directory path far longer than 67 characters works whole.
TEST_F(ConfigTest, LongSystemPathIsNotCut) {
  const std::string deep = std::string(60, 'd') + "/" + std::string(60, 'e');
  host.WriteFile(deep + "/KESTOVAR.INI", "JumpToLine = 3\n");
  host.sys_path = (host.SysDir() / deep).string() + "/";
  LoadConfig(module);
  const Image file = AsImage(host.ReadFile(deep + "/KESTOVAR.BCF"));
  ASSERT_EQ(file.size(), kImageSize);
  EXPECT_EQ(file[0x0007], 3);
}

// When the image cannot be written, the record as compiled stays in force.
TEST_F(ConfigTest, ImageWriteFailureKeepsTheCompiledRecord) {
  WriteIni("JumpToLine = 4\n");
  std::filesystem::create_directory(host.SysDir() / "KESTOVAR.BCF");  // cannot be replaced
  LoadConfig(module);
  EXPECT_EQ(RecordImage(module)[0x0007], 4);
  EXPECT_EQ(KeyReads(), 124u);
  EXPECT_TRUE(std::filesystem::is_directory(host.SysDir() / "KESTOVAR.BCF"));
}

}  // namespace
}  // namespace kestovar
