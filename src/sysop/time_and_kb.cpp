// The time and kilobyte adjustment: two fields, the caller's remaining time and remaining
// download kilobytes, raised and lowered in configured steps and applied on Esc.
#include "sysop/time_and_kb.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "console/colour_print.h"
#include "console/key_input.h"
#include "host/bytes.h"
#include "host/format.h"

namespace kestovar {
namespace {

// 32-bit sums that wrap as the counters' own arithmetic does, without signed overflow.
std::int32_t Add(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t Subtract(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

// The kilobyte limit of the first limit entry for `level`; 0 when the table has none. The scan
// stops at HostLimitCount and at the end of the table the host gave, whichever comes first.
std::int32_t KilobyteLimit(Host& host, std::int16_t level) {
  const std::span<const std::uint8_t> limits = host.HostLimits();
  const std::size_t count = std::min<std::size_t>(
      static_cast<std::size_t>(std::max<std::int16_t>(host.HostLimitCount(), 0)),
      limits.size() / limit_entry::kSize);
  for (std::size_t i = 0; i < count; ++i) {
    const auto entry = limits.subspan(i * limit_entry::kSize, limit_entry::kSize);
    if (GetInt16(entry, limit_entry::kLevel) == level) {
      return GetInt16(entry, limit_entry::kKilobyteLimit);
    }
  }
  return 0;
}

// One of the two fields: its labels, its value's place and width, its step, and its working
// values.
struct Field {
  std::string_view normal;
  std::string_view high;
  int label_x;
  int label_y;
  std::uint8_t colour;
  int x;
  int y;
  int align;
  std::int32_t step;
  std::int32_t shown;
  std::int32_t change = 0;
};

void PrintAt(Host& host, int x, int y, std::string_view text) {
  host.HostGotoXY(x, y);
  PrintColored(host, text);
}

// The value in a field `align` columns wide, right-aligned, left-aligned when negative.
void PrintValue(Host& host, const Field& field) {
  host.HostSetColor(field.colour);
  host.HostGotoXY(field.x, field.y);
  host.HostPrint(Format("%*ld", field.align, static_cast<long>(field.shown)));
}

}  // namespace

// Shows the two fields and adjusts them on the keys until Esc, which writes the changes into
// the user's used-time and downloaded-kilobytes counters and tells the host.
void AdjustTimeAndKb(Module& module) {
  Host& host = module.host;
  const ConfigRecord& c = module.config;
  const std::int16_t level = GetInt16(host.HostUser(), user_record::kSecurityLevel);
  const std::int32_t kb_limit = KilobyteLimit(host, level);

  Field time{FieldText(c.TimeMenuNormal),
             FieldText(c.TimeMenuHigh),
             c.TimeMenuX,
             c.TimeMenuY,
             ColorOf(c.TimeColor),
             c.TimeX,
             c.TimeY,
             c.TimeAlign,
             c.TimeIncrement,
             host.HostTimeLeft()};
  Field kb{FieldText(c.KbMenuNormal),
           FieldText(c.KbMenuHigh),
           c.KbMenuX,
           c.KbMenuY,
           ColorOf(c.KbColor),
           c.KbX,
           c.KbY,
           c.KbAlign,
           c.KbIncrement,
           Subtract(kb_limit, GetInt32(host.HostUser(), user_record::kKilobytesDownloaded))};

  PrintAt(host, c.TimeAndKbTextX, c.TimeAndKbTextY, FieldText(c.TimeAndKbText));
  PrintAt(host, time.label_x, time.label_y, time.normal);
  PrintAt(host, c.TimeUnitX, c.TimeUnitY, FieldText(c.TimeUnit));
  PrintAt(host, kb.label_x, kb.label_y, kb.normal);
  PrintAt(host, c.KbUnitX, c.KbUnitY, FieldText(c.KbUnit));

  Field* current = &time;
  for (;;) {
    PrintAt(host, current->label_x, current->label_y, current->high);
    PrintValue(host, time);
    PrintValue(host, kb);
    const std::uint16_t key = ReadKey(module);
    if (key == key::kEscape) break;
    if (key == key::kTab) {
      PrintAt(host, current->label_x, current->label_y, current->normal);
      current = current == &time ? &kb : &time;
    } else if (key == '8' || key == key::kUp) {
      current->shown = Add(current->shown, current->step);
      current->change = Add(current->change, current->step);
    } else if (key == '2' || key == key::kDown) {
      current->shown = Subtract(current->shown, current->step);
      current->change = Subtract(current->change, current->step);
    }
  }

  const std::span<std::uint8_t> user = host.HostUser();
  PutInt32(user, user_record::kTimeUsed,
           Subtract(GetInt32(user, user_record::kTimeUsed), time.change));
  PutInt32(user, user_record::kKilobytesDownloaded,
           Subtract(GetInt32(user, user_record::kKilobytesDownloaded), kb.change));
  host.HostRefreshUser();
}

}  // namespace kestovar
