// Arbitrary bytes as KESTOVAR.DAT, picked from with a scripted sysop. The pick is always
// cancelled (1000), a function the list shows (0 to count - 1, count being the number of the
// first record with an empty name, or 110), or the number typed at the prompt.
//
// Input: byte 0 is MFDisplayOnScreen, byte 1 MFMenuFirstLine, bytes 2-3 the line typed at the
// prompt, byte 4 the number k of key bytes that follow; then k keys (below 20h one of eight
// keys the picker knows, else the byte as typed); the rest is the file. An Esc ends the script.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sysop/menu_catalogue.h"
#include "tests/support/test_host.h"

namespace {

using kestovar::CatalogueImage;

constexpr std::array<std::string_view, 8> kKeys = {"2",      "8",      "6",  "4",
                                                   "\x1b[A", "\x1b[B", "\r", "m"};

// The number of entries the file gives: records up to the first empty name, at most all 110.
int ModelCount(std::string_view file) {
  for (int n = 0; n < CatalogueImage::kRecords; ++n) {
    const std::size_t at = CatalogueImage::kFirstRecord + CatalogueImage::kRecordSize * n;
    if (at >= file.size() || file[at] == '\0') return n;
  }
  return CatalogueImage::kRecords;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5 || size < 5u + data[4]) return 0;
  kestovar::testing::TestHost host;
  host.set_recording(false);
  kestovar::Module module(host);
  module.config.MFDisplayOnScreen = data[0];
  module.config.MFMenuFirstLine = data[1];
  module.config.MFManualLine = 24;
  std::string typed;
  for (const std::uint8_t c : {data[2], data[3]}) {
    if (c >= '0' && c <= '9') typed += static_cast<char>(c);
  }
  host.Lines({typed});
  const std::size_t keys = data[4];
  for (std::size_t i = 0; i < keys; ++i) {
    const std::uint8_t key = data[5 + i];
    host.Remote(key < 0x20 ? kKeys[key % kKeys.size()] : std::string(1, static_cast<char>(key)));
  }
  host.Remote("\x1b");
  const std::string_view file(reinterpret_cast<const char*>(data + 5 + keys), size - 5 - keys);
  host.WriteFile("KESTOVAR.DAT", file);

  const int count = ModelCount(file.substr(0, CatalogueImage::kSize));
  const int typed_number = typed.empty() ? kestovar::kPickCancelled : std::atoi(typed.c_str());
  try {
    const int pick = kestovar::PickMenuFunction(module);
    if (pick != kestovar::kPickCancelled && pick != typed_number && (pick < 0 || pick >= count)) {
      __builtin_trap();
    }
  } catch (const kestovar::testing::ScriptExhausted&) {
    __builtin_trap();  // the Esc at the end was not taken
  }
  return 0;
}
