// The sysop screen: the menu of seven items, its key loop and the dispatch to each item's module.
#include "sysop/sysop_screen.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/config_loader.h"
#include "console/colour_print.h"
#include "console/key_input.h"
#include "sysop/closing_sequence.h"
#include "sysop/node_activity.h"
#include "sysop/sysop_items.h"

namespace kestovar {

namespace {

constexpr int kFirstItem = 1;
constexpr int kLastItem = 7;
constexpr int kBackgroundFunction = 5;
constexpr std::string_view kBackgroundScreen = "KESTOVAR";

// Marks the sysop screen open for as long as it runs, also when a run ending passes through.
class OpenScreenGuard {
 public:
  explicit OpenScreenGuard(SysopScreenState& state) : state_(state) { state_.open = true; }
  ~OpenScreenGuard() { state_.open = false; }
  OpenScreenGuard(const OpenScreenGuard&) = delete;
  OpenScreenGuard& operator=(const OpenScreenGuard&) = delete;

 private:
  SysopScreenState& state_;
};

// Keys that move the current item one step forward or back.
constexpr std::array<std::uint16_t, 4> kNextKeys = {'2', '6', key::kRight, key::kDown};
constexpr std::array<std::uint16_t, 4> kPreviousKeys = {'8', '4', key::kUp, key::kLeft};

bool IsOneOf(std::uint16_t key, const std::array<std::uint16_t, 4>& keys) {
  for (const std::uint16_t k : keys) {
    if (k == key) return true;
  }
  return false;
}

// Prints item `item` in its normal or highlighted form at its place.
void PrintItem(Module& module, int item, bool high) {
  const ConfigRecord& config = module.config;
  module.host.HostGotoXY(config.MenuX[item], config.MenuY[item]);
  PrintColored(module.host,
               high ? FieldText(config.MenuHigh[item]) : FieldText(config.MenuNormal[item]));
}

// Loads the configuration again, shows the background screen and every item in its normal form.
void ShowMenu(Module& module) {
  LoadConfig(module);
  module.host.HostMenuFunction(kBackgroundFunction, kBackgroundScreen);
  for (int item = kFirstItem; item <= kLastItem; ++item) PrintItem(module, item, false);
}

// The key as a text: its low byte as one character; an extended key (low byte 0) gives "".
std::string KeyText(std::uint16_t key) {
  const char character = static_cast<char>(key & 0xFF);
  return character == '\0' ? std::string() : std::string(1, character);
}

// Every item whose hot-key text equals the key text becomes current in turn, is highlighted
// and queues an Enter.
void ScanHotKeys(Module& module, std::string_view key_text) {
  const ConfigRecord& config = module.config;
  for (int item = kFirstItem; item <= kLastItem; ++item) {
    if (key_text == FieldText(config.MenuHotkeyUpper[item]) ||
        key_text == FieldText(config.MenuHotkeyLower[item])) {
      module.sysop.current_item = item;
      PrintItem(module, item, true);
      StuffKey(module.host, '\r');
    }
  }
}

// Moves the current item on a navigation key, wrapping at both ends.
void Navigate(Module& module, std::uint16_t key) {
  int& item = module.sysop.current_item;
  if (IsOneOf(key, kNextKeys)) item = item == kLastItem ? kFirstItem : item + 1;
  if (IsOneOf(key, kPreviousKeys)) item = item == kFirstItem ? kLastItem : item - 1;
}

// Runs the key loop until Enter (true) or Esc (false).
bool ChooseItem(Module& module) {
  while (true) {
    const int current = module.sysop.current_item;
    PrintItem(module, current, true);
    const std::uint16_t key = ReadKey(module);
    if (key == key::kEscape) return false;
    PrintItem(module, current, false);
    ScanHotKeys(module, KeyText(key));
    Navigate(module, key);
    if (key == key::kEnter) return true;
  }
}

// Highlights the chosen item, empties the prompt and places the module's output.
void StartItem(Module& module) {
  PrintItem(module, module.sysop.current_item, true);
  ClearPrompt(module);
  if (module.config.ClearScreen != 0) {
    ClearDisplay(module.host);
  } else {
    module.host.HostGotoXY(1, module.config.JumpToLine);
  }
}

}  // namespace

void SysopScreen(Module& module) {
  OpenScreenGuard guard(module.sysop);
  SetNodeActivity(module, "Using Kestovar");
  module.sysop.current_item = kFirstItem;
  while (true) {
    ShowMenu(module);
    if (!ChooseItem(module)) {
      PlayClosingSequence(module.host);
      return;
    }
    StartItem(module);
    if (RunSysopItem(module, module.sysop.current_item) == AfterItem::kWait &&
        module.config.WaitAfterExecution != 0) {
      module.host.HostPrint("\n\n");
      PressEnter(module.host);
    }
    if (module.config.ReturnTo == 0) {
      SetNodeActivity(module, "");
      return;
    }
  }
}

}  // namespace kestovar
