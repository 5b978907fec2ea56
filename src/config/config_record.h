#pragma once
// The whole configuration: one packed record whose byte image is the compiled file
// KESTOVAR.BCF. Fields are named by their INI keys; numbers are little-endian.
#include <bit>
#include <cstddef>
#include <cstdint>

namespace kestovar {

// The numbers are read back as raw memory with no byte swapping, so a big-endian build would see
// each 16-bit value with its bytes exchanged.
static_assert(std::endian::native == std::endian::little,
              "the compiled image is the record's memory image, little-endian");

// Item numbers index the arrays directly, without subtracting one, so slot 0 has to exist even
// though no item uses it.
inline constexpr int kMenuSlots = 10;  // slots 1 to 7 are used

#pragma pack(push, 1)
// Packing to one byte is essential: JumpToLine starts at odd offset 7, right behind a one-byte
// field, where default alignment would insert a padding byte. Don't bind ordinary pointers or
// references to such 16-bit members; copy them by value.
struct ConfigRecord {
  // The stamp of the INI text this record was compiled from. LoadConfig sets both halves before
  // calling CompileConfig, which writes them out with the rest. Date goes above time in the
  // comparison: date 2, time 0 gives 131072 and beats date 1, time 65535, which gives 131071. An
  // equal or older INI stamp doesn't trigger a recompile.
  std::uint16_t IniDate;
  std::uint16_t IniTime;
  // Passed to SelectIdleRoutine as its low byte, so 258 selects routine 2, while -1 becomes 255
  // and leaves the current routine in place.
  std::int16_t OperatingSystem;
  std::uint8_t ClearScreen;
  std::int16_t JumpToLine;
  std::uint8_t WaitAfterExecution;
  std::uint8_t ReturnTo;
  char DosshellANSI[15];
  // Compared with exactly 1 in resident mode, which reads it directly from the INI text and
  // registers ShellKeyHook on a match.
  std::uint8_t InterceptDosshell;
  std::uint8_t AskUploadDescription;
  std::uint8_t ShowMenuFunctionMenu;
  std::int16_t TimeIncrement;
  std::int16_t KbIncrement;
  char TVViewANSI[15];
  std::int16_t TVFirstLine;
  std::int16_t TVLastLine;
  std::uint8_t TVShowSpinWheel;
  std::int16_t TVPathX;
  std::int16_t TVPathY;
  std::int16_t TVPathColor;
  std::int16_t TVColor;
  std::int16_t TVPercentX;
  std::int16_t TVPercentY;
  std::int16_t TVPercentColor;
  std::int16_t TVPercentSignColor;
  std::int16_t TVFuzzySearchRate;
  std::int16_t TVBarLength;
  std::int16_t TVBarX;
  std::int16_t TVBarY;
  char TVForeChar[5];
  char TVBackChar[5];
  std::int16_t TVForeColor;
  std::int16_t TVBackColor;
  char DirTempFile[80];
  char DirViewANSI[15];
  std::int16_t DirFirstLine;
  std::int16_t DirLastLine;
  std::int16_t DirPathX;
  std::int16_t DirPathY;
  std::int16_t DirPathColor;
  std::int16_t DirColor;
  std::int16_t DirPercentX;
  std::int16_t DirPercentY;
  std::int16_t DirPercentColor;
  std::int16_t DirPercentSignColor;
  std::int16_t DirBarLength;
  std::int16_t DirBarX;
  std::int16_t DirBarY;
  char DirForeChar[5];
  char DirBackChar[5];
  std::int16_t DirForeColor;
  std::int16_t DirBackColor;
  char MFViewANSI[15];
  std::int16_t MFMenuFirstLine;
  std::int16_t MFDisplayOnScreen;
  std::int16_t MFManualLine;
  std::int16_t MFDataLineLine;
  std::int16_t MFMenuNormal;
  std::int16_t MFMenuHigh;
  std::int16_t TimeAndKbTextX;
  std::int16_t TimeAndKbTextY;
  char TimeAndKbText[160];
  std::int16_t TimeMenuX;
  std::int16_t TimeMenuY;
  char TimeMenuNormal[160];
  char TimeMenuHigh[160];
  std::int16_t TimeColor;
  std::int16_t TimeX;
  std::int16_t TimeY;
  std::int16_t TimeAlign;
  std::int16_t TimeUnitX;
  std::int16_t TimeUnitY;
  char TimeUnit[160];
  std::int16_t KbMenuX;
  std::int16_t KbMenuY;
  char KbMenuNormal[160];
  char KbMenuHigh[160];
  std::int16_t KbColor;
  std::int16_t KbX;
  std::int16_t KbY;
  std::int16_t KbAlign;
  std::int16_t KbUnitX;
  std::int16_t KbUnitY;
  char KbUnit[160];
  // Item n starts at the array's offset plus n times 160: item 1 of MenuNormal lies at 1409 + 160
  // = 1569.
  char MenuNormal[kMenuSlots][160];
  char MenuHigh[kMenuSlots][160];
  char MenuHotkeyUpper[kMenuSlots][5];
  char MenuHotkeyLower[kMenuSlots][5];
  std::int16_t MenuX[kMenuSlots];
  std::int16_t MenuY[kMenuSlots];
};
#pragma pack(pop)

// MenuY, the last field, starts at 4729 and takes 10 * 2 bytes, which gives 4749.
inline constexpr std::size_t kConfigRecordSize = 4749;
static_assert(sizeof(ConfigRecord) == kConfigRecordSize);

// The size check alone would miss two equally sized fields trading places; these offsets catch
// that, and the message names the field that moved.
#define KESTOVAR_AT(field, offset) static_assert(offsetof(ConfigRecord, field) == (offset), #field)
KESTOVAR_AT(IniDate, 0x0000);
KESTOVAR_AT(IniTime, 0x0002);
KESTOVAR_AT(OperatingSystem, 0x0004);
KESTOVAR_AT(ClearScreen, 0x0006);
KESTOVAR_AT(JumpToLine, 0x0007);
KESTOVAR_AT(WaitAfterExecution, 0x0009);
KESTOVAR_AT(ReturnTo, 0x000A);
KESTOVAR_AT(DosshellANSI, 0x000B);
KESTOVAR_AT(InterceptDosshell, 0x001A);
KESTOVAR_AT(AskUploadDescription, 0x001B);
KESTOVAR_AT(ShowMenuFunctionMenu, 0x001C);
KESTOVAR_AT(TimeIncrement, 0x001D);
KESTOVAR_AT(KbIncrement, 0x001F);
KESTOVAR_AT(TVViewANSI, 0x0021);
KESTOVAR_AT(TVFirstLine, 0x0030);
KESTOVAR_AT(TVLastLine, 0x0032);
KESTOVAR_AT(TVShowSpinWheel, 0x0034);
KESTOVAR_AT(TVPathX, 0x0035);
KESTOVAR_AT(TVPathY, 0x0037);
KESTOVAR_AT(TVPathColor, 0x0039);
KESTOVAR_AT(TVColor, 0x003B);
KESTOVAR_AT(TVPercentX, 0x003D);
KESTOVAR_AT(TVPercentY, 0x003F);
KESTOVAR_AT(TVPercentColor, 0x0041);
KESTOVAR_AT(TVPercentSignColor, 0x0043);
KESTOVAR_AT(TVFuzzySearchRate, 0x0045);
KESTOVAR_AT(TVBarLength, 0x0047);
KESTOVAR_AT(TVBarX, 0x0049);
KESTOVAR_AT(TVBarY, 0x004B);
KESTOVAR_AT(TVForeChar, 0x004D);
KESTOVAR_AT(TVBackChar, 0x0052);
KESTOVAR_AT(TVForeColor, 0x0057);
KESTOVAR_AT(TVBackColor, 0x0059);
KESTOVAR_AT(DirTempFile, 0x005B);
KESTOVAR_AT(DirViewANSI, 0x00AB);
KESTOVAR_AT(DirFirstLine, 0x00BA);
KESTOVAR_AT(DirLastLine, 0x00BC);
KESTOVAR_AT(DirPathX, 0x00BE);
KESTOVAR_AT(DirPathY, 0x00C0);
KESTOVAR_AT(DirPathColor, 0x00C2);
KESTOVAR_AT(DirColor, 0x00C4);
KESTOVAR_AT(DirPercentX, 0x00C6);
KESTOVAR_AT(DirPercentY, 0x00C8);
KESTOVAR_AT(DirPercentColor, 0x00CA);
KESTOVAR_AT(DirPercentSignColor, 0x00CC);
KESTOVAR_AT(DirBarLength, 0x00CE);
KESTOVAR_AT(DirBarX, 0x00D0);
KESTOVAR_AT(DirBarY, 0x00D2);
KESTOVAR_AT(DirForeChar, 0x00D4);
KESTOVAR_AT(DirBackChar, 0x00D9);
KESTOVAR_AT(DirForeColor, 0x00DE);
KESTOVAR_AT(DirBackColor, 0x00E0);
KESTOVAR_AT(MFViewANSI, 0x00E2);
KESTOVAR_AT(MFMenuFirstLine, 0x00F1);
KESTOVAR_AT(MFDisplayOnScreen, 0x00F3);
KESTOVAR_AT(MFManualLine, 0x00F5);
KESTOVAR_AT(MFDataLineLine, 0x00F7);
KESTOVAR_AT(MFMenuNormal, 0x00F9);
KESTOVAR_AT(MFMenuHigh, 0x00FB);
KESTOVAR_AT(TimeAndKbTextX, 0x00FD);
KESTOVAR_AT(TimeAndKbTextY, 0x00FF);
KESTOVAR_AT(TimeAndKbText, 0x0101);
KESTOVAR_AT(TimeMenuX, 0x01A1);
KESTOVAR_AT(TimeMenuY, 0x01A3);
KESTOVAR_AT(TimeMenuNormal, 0x01A5);
KESTOVAR_AT(TimeMenuHigh, 0x0245);
KESTOVAR_AT(TimeColor, 0x02E5);
KESTOVAR_AT(TimeX, 0x02E7);
KESTOVAR_AT(TimeY, 0x02E9);
KESTOVAR_AT(TimeAlign, 0x02EB);
KESTOVAR_AT(TimeUnitX, 0x02ED);
KESTOVAR_AT(TimeUnitY, 0x02EF);
KESTOVAR_AT(TimeUnit, 0x02F1);
KESTOVAR_AT(KbMenuX, 0x0391);
KESTOVAR_AT(KbMenuY, 0x0393);
KESTOVAR_AT(KbMenuNormal, 0x0395);
KESTOVAR_AT(KbMenuHigh, 0x0435);
KESTOVAR_AT(KbColor, 0x04D5);
KESTOVAR_AT(KbX, 0x04D7);
KESTOVAR_AT(KbY, 0x04D9);
KESTOVAR_AT(KbAlign, 0x04DB);
KESTOVAR_AT(KbUnitX, 0x04DD);
KESTOVAR_AT(KbUnitY, 0x04DF);
KESTOVAR_AT(KbUnit, 0x04E1);
KESTOVAR_AT(MenuNormal, 0x0581);
KESTOVAR_AT(MenuHigh, 0x0BC1);
KESTOVAR_AT(MenuHotkeyUpper, 0x1201);
KESTOVAR_AT(MenuHotkeyLower, 0x1233);
KESTOVAR_AT(MenuX, 0x1265);
KESTOVAR_AT(MenuY, 0x1279);
#undef KESTOVAR_AT

}  // namespace kestovar

#include <cstring>
#include <string_view>

namespace kestovar {

// The text of a fixed-size field: up to its first zero byte, never past the field's end (a
// compiled image may hold a field without a terminator).
template <std::size_t N>
std::string_view FieldText(const char (&field)[N]) {
  // The length is capped at N, so five nonzero bytes in a char[5] give a view of length 5. The
  // view points into the field itself: it must not outlive the record, and recompiling or
  // reloading changes the text under it.
  return {field, ::strnlen(field, N)};
}

// A colour setting: only the low byte of the stored number is used.
inline std::uint8_t ColorOf(std::int16_t setting) {
  return static_cast<std::uint8_t>(setting & 0xFF);
}

}  // namespace kestovar
