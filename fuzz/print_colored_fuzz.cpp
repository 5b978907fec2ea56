// PrintColored over arbitrary bytes on the test host: nothing is read behind the text, and no
// byte of the text yields more than one printed byte.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/colour_print.h"
#include "tests/support/test_host.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kestovar::testing::TestHost host;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  kestovar::PrintColored(host, text);
  if (host.Printed().size() > size) __builtin_trap();
  return 0;
}
