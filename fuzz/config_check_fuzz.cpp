// The configuration check over an arbitrary KESTOVAR.INI: it never fails, and its report holds
// no control byte but the line feed, whatever the file holds (nothing quoted from the file can
// move a terminal's cursor or set its title).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "board/check/config_check.h"
#include "tests/support/test_host.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kestovar::testing::TestHost host;
  host.WriteFile("KESTOVAR.INI", std::string_view(reinterpret_cast<const char*>(data), size));
  const auto check = kestovar::board::CheckConfiguration(host.SysDir());
  for (const char c : kestovar::board::CheckReport(check, true)) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\n') || byte == 0x7F) __builtin_trap();
  }
  return 0;
}
