// ReadKey over an arbitrary script of remote bytes and local keys, delivered at chosen polls, on
// the test host. Every returned key is a widened character or one of the extended keys.
//
// Input: byte 0 selects the idle routine; then records of an op byte and its operands:
//   op bit 7 clear: a remote byte (1 operand); bit 7 set: a local key (bit 6 set: a cursor key
//   picked by the low three bits of 1 operand; clear: any BIOS code, 2 operands, low first).
//   The low six bits of op are the polls since the previous record, times 32 when bit 6 is set
//   for a remote byte (so the escape wait's end is reached). Remote byte FFh becomes FEh: FFh
//   is kept for the closing byte behind the whole script, which every state of ReadKey returns
//   as FFFFh, so the run ends with the script used up.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "console/key_input.h"
#include "tests/support/test_host.h"

namespace {

using kestovar::Module;
using kestovar::testing::ScriptExhausted;
using kestovar::testing::TestHost;
namespace key = kestovar::key;

constexpr std::array<std::uint16_t, 8> kCursorKeys{key::kHome, key::kUp,   key::kLeft, key::kRight,
                                                   key::kEnd,  key::kDown, key::kIns,  key::kDel};

std::uint16_t CursorHookCall(void* context, std::uint16_t code) {
  return kestovar::CursorKeyHook(*static_cast<Module*>(context), code);
}

constexpr std::uint8_t kClosingByte = 0xFF;
constexpr std::uint16_t kClosingKey = 0xFFFF;

bool ValidKey(std::uint16_t code) {
  if (code == 0) return false;
  if (code <= 0x7F) return true;
  if (code >= 0xFF80) return true;  // a byte of 80h or more, widened as signed
  return std::find(kCursorKeys.begin(), kCursorKeys.end(), code) != kCursorKeys.end();
}

// Builds the script and its closing byte; returns how many records it holds.
int Script(TestHost& host, const std::uint8_t* data, std::size_t size) {
  int at = 1;
  int records = 0;
  std::size_t i = 1;
  while (i < size) {
    const std::uint8_t op = data[i++];
    const bool local = (op & 0x80) != 0;
    const bool wide = (op & 0x40) != 0;
    int gap = op & 0x3F;
    if (!local) {
      if (i >= size) break;
      at += wide ? gap * 32 : gap;
      const std::uint8_t byte = std::min<std::uint8_t>(data[i++], kClosingByte - 1);
      host.Remote(std::string(1, static_cast<char>(byte)), at);
    } else if (wide) {
      if (i >= size) break;
      at += gap;
      host.Local(kCursorKeys[data[i++] & 7], at);
    } else {
      if (i + 1 >= size) break;
      at += gap;
      host.Local(static_cast<std::uint16_t>(data[i] | (data[i + 1] << 8)), at);
      i += 2;
    }
    ++records;
  }
  host.Remote(std::string(1, static_cast<char>(kClosingByte)), at + 1);
  return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  TestHost host;
  host.set_recording(false);
  Module module(host);
  kestovar::SelectIdleRoutine(module, data[0]);
  host.HostInstallHandler(kestovar::kLocalKeyboardHook,
                          kestovar::KeyHook{"CursorKeyHook", CursorHookCall}, &module);
  const int records = Script(host, data, size);
  try {
    // Each call takes at least one record, so the closing key comes within records + 1 calls.
    std::uint16_t code = 0;
    for (int n = 0; n <= records && code != kClosingKey; ++n) {
      code = kestovar::ReadKey(module);
      if (!ValidKey(code)) __builtin_trap();
    }
    if (code != kClosingKey) __builtin_trap();
    // A local key captured before the closing byte comes at the next empty poll.
    if (module.keys.CursorKeyPending != 0 && !ValidKey(kestovar::ReadKey(module))) {
      __builtin_trap();
    }
  } catch (const ScriptExhausted&) {
    __builtin_trap();  // ReadKey went on waiting although the script had come to its end
  }
  return 0;
}
