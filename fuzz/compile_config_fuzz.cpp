// Arbitrary bytes as KESTOVAR.INI, compiled and loaded; then the same bytes as a compiled image.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/config_loader.h"
#include "host/run_ending.h"
#include "tests/support/test_host.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kestovar::CatchRunEnding;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  kestovar::testing::TestHost host;
  host.set_recording(false);
  host.WriteFile("KESTOVAR.INI", bytes);
  {
    kestovar::Module module(host);
    CatchRunEnding([&] { kestovar::LoadConfig(module); }, 0);
    CatchRunEnding([&] { kestovar::CompileConfig(module); }, 0);
  }
  // The same bytes as an image of any length and contents, read back by a fresh instance.
  host.WriteFile("KESTOVAR.BCF", bytes);
  {
    kestovar::Module module(host);
    CatchRunEnding([&] { kestovar::LoadConfig(module); }, 0);
  }
  return 0;
}
