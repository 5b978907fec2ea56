// Output of colour-coded texts and the two fixed prompts.
#include "console/colour_print.h"

#include <cstddef>
#include <cstdint>

namespace kestovar {

namespace {

constexpr char kWaitCode = '\x01';
constexpr char kCodeStart = '@';
constexpr std::string_view kClearScreenTail = "CLS";  // after "@", before the closing "@"

// The colour halves a call starts with, before any valid digit has set them: grey on black.
constexpr std::uint8_t kStartBackground = 0x0;
constexpr std::uint8_t kStartForeground = 0x7;

// The text up to its first zero byte, or the whole view when it holds none.
std::string_view UpToTerminator(std::string_view text) {
  const std::size_t end = text.find('\0');
  return end == std::string_view::npos ? text : text.substr(0, end);
}

// The byte at `index`, or the terminating zero for any index at or behind the end.
char ByteAt(std::string_view text, std::size_t index) {
  return index < text.size() ? text[index] : '\0';
}

// The value of one colour digit (0-9, A-F; upper case only), or -1 when it is not one.
int DigitValue(char byte) {
  if (byte >= '0' && byte <= '9') return byte - '0';
  if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
  return -1;
}

struct ColourState {
  std::uint8_t background = kStartBackground;
  std::uint8_t foreground = kStartForeground;
  std::uint8_t Attribute() const { return static_cast<std::uint8_t>(background * 16 + foreground); }
};

// Replaces one half with the digit's value when the byte is a valid digit.
void TakeDigit(char byte, std::uint8_t& half) {
  const int value = DigitValue(byte);
  if (value >= 0) half = static_cast<std::uint8_t>(value);
}

// Handles the "@" sequence whose "@" is at `at`; returns the index behind the consumed bytes.
std::size_t HandleCode(Host& host, std::string_view text, std::size_t at, ColourState& colour) {
  std::size_t i = at + 1;
  if (ByteAt(text, i) == 'X') {
    TakeDigit(ByteAt(text, i + 1), colour.background);
    TakeDigit(ByteAt(text, i + 2), colour.foreground);
    i += 3;
  } else {
    std::size_t matched = 0;
    while (matched < kClearScreenTail.size() && ByteAt(text, i) == kClearScreenTail[matched]) {
      ++matched;
      ++i;
    }
    if (matched == kClearScreenTail.size() && ByteAt(text, i) == kCodeStart) host.HostPrint("\f");
    ++i;  // the closing "@" or the first byte that did not match
  }
  host.HostSetColor(colour.Attribute());
  return i;
}

}  // namespace

// Walks the text, turning wait codes, colour codes and clear-screen codes into host calls and
// handing every other byte to the host one at a time.
void PrintColored(Host& host, std::string_view text) {
  const std::string_view bytes = UpToTerminator(text);
  ColourState colour;
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (bytes[i] == kWaitCode) {
      host.HostPutChar(host.HostWaitKeys("\r"));
      ++i;
      if (i >= bytes.size()) break;
      // The byte behind a wait code is not taken as a wait code again.
    }
    if (bytes[i] != kCodeStart) {
      host.HostPutChar(static_cast<unsigned char>(bytes[i]));
      ++i;
      continue;
    }
    i = HandleCode(host, bytes, i, colour);
  }
}

// "Press [ENTER] to continue." in grey with ENTER in white, then a wait for Enter, echoed.
void PressEnter(Host& host) {
  host.HostSetColor(0x07);
  host.HostPrint("Press [");
  host.HostSetColor(0x0F);
  host.HostPrint("ENTER");
  host.HostSetColor(0x07);
  host.HostPrint("] to continue.");
  host.HostPutChar(host.HostWaitKeys("\r"));
}

void ClearDisplay(Host& host) {
  host.HostPrint("\f");
}

}  // namespace kestovar
