// The menu-function catalogue: a paged list of the host's menu functions read from
// KESTOVAR.DAT, a highlight moved with the cursor keys and keypad digits, and a prompt for a
// typed function number.
#include "sysop/menu_catalogue.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/colour_print.h"
#include "console/key_input.h"
#include "host/format.h"

namespace kestovar {
namespace {

constexpr int kListColumn = 18;
constexpr int kNumberLength = 2;
constexpr std::string_view kBlankLine = "                                              ";  // 46
static_assert(kBlankLine.size() == 46);
constexpr std::string_view kManualPrompt = "@X0FE@X07nter the @X0FM@X07enu @X0FF@X07unction : ";
constexpr std::string_view kNotFound = "@X0FC@X07atalogue not @X0FF@X07ound !";
constexpr std::string_view kEmpty = "@X0FN@X07o menu functions in the @X0FC@X07atalogue !";
constexpr std::string_view kNoRoom = "@X0FN@X07o room for the @X0FL@X07ist (MFDisplayOnScreen) !";

// Reads the catalogue file into the image as far as the file goes; the rest of the image keeps
// what it held. False when the file cannot be opened.
bool ReadCatalogue(Module& module) {
  Host& host = module.host;
  auto file = host.OpenBinary(host.HostSysPath() + "KESTOVAR.DAT", pc::BinaryMode::kRead);
  if (!file) return false;
  std::array<std::uint8_t, CatalogueImage::kSize> buffer{};
  std::size_t total = 0;
  while (total < buffer.size()) {
    const std::size_t got = file->Read(std::span(buffer).subspan(total));
    if (got == 0) break;
    total += got;
  }
  file->Close();
  std::copy_n(buffer.begin(), total, module.catalogue.bytes.begin());
  return true;
}

// The number of entries: the number of the first record with an empty name, or all 110 when
// none is empty.
int CountEntries(const CatalogueImage& catalogue) {
  for (int n = 0; n < CatalogueImage::kRecords; ++n) {
    if (catalogue.Name(n).empty()) return n;
  }
  return CatalogueImage::kRecords;
}

// The list and where it stands: positions 1 to count, D to a page.
class Picker {
 public:
  Picker(Module& module, int count)
      : module_(module),
        host_(module.host),
        count_(count),
        per_page_(module.config.MFDisplayOnScreen),
        last_page_start_((count - 1) / per_page_ * per_page_ + 1) {}

  int Run();

 private:
  int LineOf(int p) const { return module_.config.MFMenuFirstLine + (p - 1) % per_page_ + 1; }
  // The list line of position p: its function number and name.
  std::string ListLine(int p) const {
    const std::string_view name = module_.catalogue.Name(p - 1);
    return Format(" %2i - %-39.*s ", p - 1, static_cast<int>(name.size()), name.data());
  }
  void PrintLine(int line, int p, std::int16_t colour) {
    host_.HostGotoXY(kListColumn, line);
    host_.HostSetColor(ColorOf(colour));
    host_.HostPrint(ListLine(p));
  }
  void DrawPage(int p);

  Module& module_;
  Host& host_;
  const int count_;
  const int per_page_;
  const int last_page_start_;  // L + 1
};

// Draws the page of p; the last page is filled up with blank lines.
void Picker::DrawPage(int p) {
  const int start = (p - 1) / per_page_ * per_page_ + 1;
  const int end = std::min(start + per_page_ - 1, count_);
  for (int q = start; q <= end; ++q) PrintLine(LineOf(q), q, module_.config.MFMenuNormal);
  if (start != last_page_start_) return;
  for (int q = count_ + 1; q < start + per_page_; ++q) {
    host_.HostGotoXY(kListColumn, LineOf(q));
    host_.HostPrint(kBlankLine);
  }
}

// Asks for a function number; 1000 when nothing is entered.
int ManualEntry(Module& module) {
  Host& host = module.host;
  host.HostGotoXY(1, module.config.MFManualLine);
  host.HostSetColor(0);
  host.HostClearEol();
  PrintColored(host, kManualPrompt);
  host.HostInputMode(3);
  const std::string typed = host.HostInput(kNumberLength, 3);
  auto& prompt = module.sysop.prompt;
  const std::size_t length = std::min<std::size_t>(typed.size(), kNumberLength);
  std::copy_n(typed.begin(), length, prompt.begin());
  prompt[length] = '\0';
  if (length == 0) return kPickCancelled;
  return std::atoi(prompt.data());
}

// The key loop: draws pages as the highlight moves and returns the pick.
int Picker::Run() {
  const ConfigRecord& c = module_.config;
  int p = 1;
  bool forward = true;
  for (;;) {
    const bool draw = forward ? (p - 1) % per_page_ == 0 : (p % per_page_ == 0 || p == count_);
    if (draw) DrawPage(p);
    PrintLine(LineOf(p), p, c.MFMenuHigh);

    const std::uint16_t key = ReadKey(module_);
    if (key == key::kEscape) return kPickCancelled;
    if (key == ' ' || key == 'M' || key == 'm') return ManualEntry(module_);
    if (key == key::kEnter) return p - 1;
    const int old = p;
    if (key == '2' || key == '6' || key == key::kRight || key == key::kDown) {
      p = p == count_ ? 1 : p + 1;
      if ((p - 1) % per_page_ != 0) PrintLine(LineOf(p) - 1, old, c.MFMenuNormal);
      forward = true;
    } else if (key == '8' || key == '4' || key == key::kUp || key == key::kLeft) {
      const bool wrapped = p == 1;
      p = wrapped ? count_ : p - 1;
      if (!wrapped && p % per_page_ != 0) PrintLine(LineOf(p) + 1, old, c.MFMenuNormal);
      forward = false;
    }
  }
}

// Where no list can be shown: the reason where the list would be, then the prompt for a typed
// number, which is still a way to pick.
int NoList(Module& module, std::string_view reason) {
  module.host.HostGotoXY(kListColumn, module.config.MFMenuFirstLine + 1);
  PrintColored(module.host, reason);
  return ManualEntry(module);
}

}  // namespace

// Reads the catalogue, shows the background screen and lets the sysop pick a function.
int PickMenuFunction(Module& module) {
  const bool found = ReadCatalogue(module);
  const int count = CountEntries(module.catalogue);
  module.host.HostMenuFunction(5, FieldText(module.config.MFViewANSI));
  if (!found) return NoList(module, kNotFound);
  if (count == 0) return NoList(module, kEmpty);
  if (module.config.MFDisplayOnScreen < 1) return NoList(module, kNoRoom);
  return Picker(module, count).Run();
}

}  // namespace kestovar
