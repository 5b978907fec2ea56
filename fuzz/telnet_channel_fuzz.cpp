// The telnet channel on arbitrary bytes from a caller, fed in two pieces: it never crashes, never
// hands on more data than it was given, and keeps the window size within what NAWS can carry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "board/callers/telnet/telnet_channel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kestovar::board::TelnetChannel;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t split = size == 0 ? 0 : data[0] % (size + 1);
  std::size_t sent = 0;
  TelnetChannel channel([&sent](std::string_view out) { sent += out.size(); });
  channel.Start();
  const std::size_t received =
      channel.Receive(bytes.substr(0, split)).size() + channel.Receive(bytes.substr(split)).size();
  if (received > size) std::abort();
  if (const auto& window = channel.window_size()) {
    if (window->columns <= 0 || window->rows <= 0 || window->columns > 65535) std::abort();
  }
  channel.Send(bytes);
  return 0;
}
