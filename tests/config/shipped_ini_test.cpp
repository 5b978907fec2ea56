// The shipped KESTOVAR.INI is UTF-8 for the sysop's editor; it must compile to the same image as
// the same settings written in the PC character set (data/KESTOVAR-CP437.INI).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "board/charset/utf8.h"
#include "config/config_loader.h"
#include "tests/support/test_host.h"

namespace kestovar {
namespace {

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The image compiled from `ini`, with a fixed stamp so that two compiles can be compared.
std::string CompiledImage(const std::string& ini) {
  testing::TestHost host;
  Module module{host};
  host.WriteFile("KESTOVAR.INI", ini);
  host.SetFileTime("KESTOVAR.INI", 2026, 3, 14, 15, 9, 26);
  LoadConfig(module);
  return host.ReadFile("KESTOVAR.BCF");
}

TEST(ShippedIni, IsUtf8AndCompilesAsTheSameSettingsInThePcCharacterSet) {
  const std::string shipped = ReadBytes(KESTOVAR_SOURCE_SYSDIR "/KESTOVAR.INI");
  const std::string pc = ReadBytes(KESTOVAR_TEST_DATA "/KESTOVAR-CP437.INI");
  ASSERT_FALSE(shipped.empty());
  ASSERT_FALSE(pc.empty());
  EXPECT_TRUE(board::IsValidUtf8(shipped));
  EXPECT_FALSE(board::IsValidUtf8(pc));  // the fixture really is in the PC character set

  const std::string from_shipped = CompiledImage(shipped);
  ASSERT_FALSE(from_shipped.empty());
  EXPECT_TRUE(from_shipped == CompiledImage(pc)) << "the two images differ";
}

}  // namespace
}  // namespace kestovar
