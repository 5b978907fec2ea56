// The key decoder over arbitrary terminal input fed in pieces: it never loses its way, and a
// flush leaves nothing pending.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "board/keyboard/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kestovar::board::KeyDecoder decoder;
  std::size_t at = 0;
  while (at < size) {
    const std::size_t piece = 1 + data[at] % 8;
    const std::size_t end = at + 1 + piece < size ? at + 1 + piece : size;
    decoder.Feed(std::string_view(reinterpret_cast<const char*>(data + at + 1), end - at - 1));
    while (decoder.Next()) {
    }
    at = end;
  }
  decoder.Flush();
  while (decoder.Next()) {
  }
  if (decoder.PendingEscape()) __builtin_trap();
  return 0;
}
