#pragma once
// Every INI key of the configuration, in the order the compiler reads them, with the field of
// the record it fills and the size it is read with.
#include <array>
#include <cstddef>
#include <string_view>

#include "config/config_record.h"

namespace kestovar::config_keys {

enum class Kind {
  kNumber,  // read into the value buffer, converted as atoi does, stored as int16
  kFlag,    // read into the value buffer, 1 for exactly "Yes", else 0
  kText,    // read straight into the field
};

// The value buffer's read size for numbers and flags, and for the per-item positions.
inline constexpr std::size_t kValueRead = 5;
inline constexpr std::size_t kPositionRead = 3;

struct SingleKey {
  std::string_view name;
  Kind kind;
  std::size_t offset;      // of the field in the record
  std::size_t field_size;  // bytes the field occupies
  std::size_t read_size;   // size handed to HostIniRead
};

// clang-format off
#define KESTOVAR_KEY(kind, field, read_size) \
  SingleKey{#field, kind, offsetof(ConfigRecord, field), sizeof(ConfigRecord::field), read_size}
#define KESTOVAR_NUMBER(field) KESTOVAR_KEY(Kind::kNumber, field, kValueRead)
#define KESTOVAR_FLAG(field) KESTOVAR_KEY(Kind::kFlag, field, kValueRead)
#define KESTOVAR_TEXT(field, size) KESTOVAR_KEY(Kind::kText, field, size)
// clang-format on

// The 82 single keys in reading order.
inline constexpr std::array kSingleKeys = {
    KESTOVAR_NUMBER(OperatingSystem),
    KESTOVAR_FLAG(ClearScreen),
    KESTOVAR_NUMBER(JumpToLine),
    KESTOVAR_FLAG(WaitAfterExecution),
    KESTOVAR_FLAG(ReturnTo),
    KESTOVAR_FLAG(InterceptDosshell),
    KESTOVAR_TEXT(DosshellANSI, 15),
    KESTOVAR_FLAG(AskUploadDescription),
    KESTOVAR_FLAG(ShowMenuFunctionMenu),
    KESTOVAR_NUMBER(TimeIncrement),
    KESTOVAR_NUMBER(KbIncrement),
    KESTOVAR_TEXT(TVViewANSI, 15),
    KESTOVAR_NUMBER(TVFirstLine),
    KESTOVAR_NUMBER(TVLastLine),
    KESTOVAR_FLAG(TVShowSpinWheel),
    KESTOVAR_NUMBER(TVPathX),
    KESTOVAR_NUMBER(TVPathY),
    KESTOVAR_NUMBER(TVPathColor),
    KESTOVAR_NUMBER(TVColor),
    KESTOVAR_NUMBER(TVPercentX),
    KESTOVAR_NUMBER(TVPercentY),
    KESTOVAR_NUMBER(TVPercentColor),
    KESTOVAR_NUMBER(TVPercentSignColor),
    KESTOVAR_NUMBER(TVFuzzySearchRate),
    KESTOVAR_NUMBER(TVBarLength),
    KESTOVAR_NUMBER(TVBarX),
    KESTOVAR_NUMBER(TVBarY),
    KESTOVAR_TEXT(TVForeChar, 5),
    KESTOVAR_NUMBER(TVForeColor),
    KESTOVAR_TEXT(TVBackChar, 5),
    KESTOVAR_NUMBER(TVBackColor),
    KESTOVAR_TEXT(DirTempFile, 15),  // an 80-byte field that the compile fills only in part
    KESTOVAR_TEXT(DirViewANSI, 15),
    KESTOVAR_NUMBER(DirFirstLine),
    KESTOVAR_NUMBER(DirLastLine),
    KESTOVAR_NUMBER(DirPathX),
    KESTOVAR_NUMBER(DirPathY),
    KESTOVAR_NUMBER(DirPathColor),
    KESTOVAR_NUMBER(DirColor),
    KESTOVAR_NUMBER(DirPercentX),
    KESTOVAR_NUMBER(DirPercentY),
    KESTOVAR_NUMBER(DirPercentColor),
    KESTOVAR_NUMBER(DirPercentSignColor),
    KESTOVAR_NUMBER(DirBarLength),
    KESTOVAR_NUMBER(DirBarX),
    KESTOVAR_NUMBER(DirBarY),
    KESTOVAR_TEXT(DirForeChar, 5),
    KESTOVAR_NUMBER(DirForeColor),
    KESTOVAR_TEXT(DirBackChar, 5),
    KESTOVAR_NUMBER(DirBackColor),
    KESTOVAR_TEXT(MFViewANSI, 15),
    KESTOVAR_NUMBER(MFMenuFirstLine),
    KESTOVAR_NUMBER(MFDisplayOnScreen),
    KESTOVAR_NUMBER(MFManualLine),
    KESTOVAR_NUMBER(MFDataLineLine),
    KESTOVAR_NUMBER(MFMenuNormal),
    KESTOVAR_NUMBER(MFMenuHigh),
    KESTOVAR_NUMBER(TimeAndKbTextX),
    KESTOVAR_NUMBER(TimeAndKbTextY),
    KESTOVAR_TEXT(TimeAndKbText, 160),
    KESTOVAR_NUMBER(TimeMenuX),
    KESTOVAR_NUMBER(TimeMenuY),
    KESTOVAR_TEXT(TimeMenuNormal, 160),
    KESTOVAR_TEXT(TimeMenuHigh, 160),
    KESTOVAR_NUMBER(TimeColor),
    KESTOVAR_NUMBER(TimeX),
    KESTOVAR_NUMBER(TimeY),
    KESTOVAR_NUMBER(TimeAlign),
    KESTOVAR_NUMBER(TimeUnitX),
    KESTOVAR_NUMBER(TimeUnitY),
    KESTOVAR_TEXT(TimeUnit, 160),
    KESTOVAR_NUMBER(KbMenuX),
    KESTOVAR_NUMBER(KbMenuY),
    KESTOVAR_TEXT(KbMenuNormal, 160),
    KESTOVAR_TEXT(KbMenuHigh, 160),
    KESTOVAR_NUMBER(KbColor),
    KESTOVAR_NUMBER(KbX),
    KESTOVAR_NUMBER(KbY),
    KESTOVAR_NUMBER(KbAlign),
    KESTOVAR_NUMBER(KbUnitX),
    KESTOVAR_NUMBER(KbUnitY),
    KESTOVAR_TEXT(KbUnit, 160),
};

#undef KESTOVAR_NUMBER
#undef KESTOVAR_FLAG
#undef KESTOVAR_TEXT
#undef KESTOVAR_KEY

// The first and the last menu item read; there is no item 0 and none above 7.
inline constexpr int kFirstItem = 1;
inline constexpr int kLastItem = 7;

// One per-item key: `format` with "%i" replaced by the item number, read into slot i.
struct ItemKey {
  const char* format;
  Kind kind;
  std::size_t offset;     // of slot 0
  std::size_t slot_size;  // bytes per slot
  std::size_t read_size;
};

// clang-format off
#define KESTOVAR_ITEM(format, kind, field, read_size) \
  ItemKey{format, kind, offsetof(ConfigRecord, field), sizeof(ConfigRecord::field[0]), read_size}
// clang-format on

// The six keys of each menu item, in reading order.
inline constexpr std::array kItemKeys = {
    KESTOVAR_ITEM("MenuNormal_%i", Kind::kText, MenuNormal, 160),
    KESTOVAR_ITEM("MenuHigh_%i", Kind::kText, MenuHigh, 160),
    KESTOVAR_ITEM("MenuHotkeyUpper_%i", Kind::kText, MenuHotkeyUpper, 5),
    KESTOVAR_ITEM("MenuHotkeyLower_%i", Kind::kText, MenuHotkeyLower, 5),
    KESTOVAR_ITEM("MenuX_%i", Kind::kNumber, MenuX, kPositionRead),
    KESTOVAR_ITEM("MenuY_%i", Kind::kNumber, MenuY, kPositionRead),
};

#undef KESTOVAR_ITEM

// Numbers fill two bytes and flags one; a text is never read with more than its field holds.
constexpr bool FitsItsField(Kind kind, std::size_t field_size, std::size_t read_size) {
  switch (kind) {
    case Kind::kNumber:
      return field_size == 2;
    case Kind::kFlag:
      return field_size == 1;
    case Kind::kText:
      return read_size >= 1 && read_size <= field_size;
  }
  return false;
}

constexpr bool TablesFit() {
  for (const SingleKey& entry : kSingleKeys) {
    if (!FitsItsField(entry.kind, entry.field_size, entry.read_size)) return false;
    if (entry.offset + entry.field_size > kConfigRecordSize) return false;
  }
  for (const ItemKey& entry : kItemKeys) {
    if (entry.kind == Kind::kFlag) return false;
    if (!FitsItsField(entry.kind, entry.slot_size, entry.read_size)) return false;
    if (entry.offset + kMenuSlots * entry.slot_size > kConfigRecordSize) return false;
  }
  return true;
}

constexpr std::size_t CountOf(Kind kind) {
  std::size_t count = 0;
  for (const SingleKey& entry : kSingleKeys) count += entry.kind == kind ? 1 : 0;
  return count;
}

static_assert(kSingleKeys.size() == 82);
static_assert(CountOf(Kind::kNumber) == 59 && CountOf(Kind::kFlag) == 7 &&
              CountOf(Kind::kText) == 16);
static_assert(kItemKeys.size() * (kLastItem - kFirstItem + 1) == 42);
static_assert(kLastItem < kMenuSlots);
static_assert(TablesFit(), "a key's read size does not fit its field");

}  // namespace kestovar::config_keys
