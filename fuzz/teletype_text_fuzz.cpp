// A teletype's text over arbitrary printed bytes, written in two pieces split where the input
// says: no ESC byte ever comes out, in either character set, and the split changes nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "board/screen/teletype_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kestovar::board::TeletypeText;
  using Charset = kestovar::board::TerminalRenderer::Charset;
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t split = bytes.empty() ? 0 : data[0] % (bytes.size() + 1);
  for (const Charset charset : {Charset::kCp437, Charset::kUtf8}) {
    TeletypeText whole(charset);
    TeletypeText pieces(charset);
    const std::string once = whole.Print(bytes);
    std::string twice = pieces.Print(bytes.substr(0, split));
    twice += pieces.Print(bytes.substr(split));
    if (once != twice || once.find('\x1b') != std::string::npos) __builtin_trap();
  }
  return 0;
}
