#pragma once
// The channel to one caller, whichever way the caller came (telnet, SSH, a browser): the
// caller's data bytes both ways, a raw 8-bit mode for file transfers, the terminal's type and
// window size, the peer's address and hanging up. Whatever a way in needs on its wire (telnet's
// options, SSH's packets) stays behind it.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "board/callers/connection/browser_files.h"
#include "board/callers/connection/window_size.h"
#include "board/node/node_console.h"

namespace kestovar::board {

// A terminal type is cut at this length: no terminal's name is longer, and a caller may send any.
inline constexpr std::size_t kLongestTerminalType = 64;

// What the first seconds of a call found out about the caller's terminal.
struct CallerGreeting {
  std::optional<std::string> terminal_type;
  // Whether the terminal showed itself taking UTF-8; nothing when it was not asked or did not
  // answer (the terminal type decides then).
  std::optional<bool> probe_found_utf8;
  bool ansi = false;
  // The way in carries UTF-8 only (the web page's terminal): a user's own choice of the PC
  // character set does not apply to it.
  bool utf8_only = false;
  WindowSize size;          // as reported, else 80 x 25
  std::string typed_ahead;  // what the caller typed meanwhile, for the session (its last bytes)
  bool flood = false;       // the caller sent far more than a terminal does: the call is to end
};

struct GreetingWaits {
  std::chrono::milliseconds terminal_type{3000};
  std::chrono::milliseconds probe{3000};
};

class CallerConnection : public NodeConsole {
 public:
  // How the caller came, as the logs and the nodes table say it: "telnet", "ssh", "web".
  virtual std::string_view Way() const = 0;
  // Whatever the way in does first (telnet: its offers and the terminal probes), each wait at
  // most as long as `waits` says; then what it found out.
  virtual CallerGreeting Greet(const GreetingWaits& waits) = 0;
  // In raw mode every byte passes exactly as sent, both ways, for a file transfer. Bytes the
  // caller sent while the mode was being agreed are added to `early_data`.
  virtual void SetRaw(bool on, std::string& early_data) = 0;
  virtual bool raw() const = 0;
  // The caller's terminal type, once known.
  virtual std::optional<std::string> TerminalType() const = 0;
  // "203.0.113.5:51234", "[2001:db8::1]:51234"; empty when it cannot be told.
  virtual std::string PeerAddress() const = 0;
  // Ends the call from the board's side; AtEnd() is true after.
  virtual void HangUp() = 0;

  // Files the browser's way (a web caller's); nothing for a way in whose files go by ZMODEM.
  virtual BrowserFiles* browser_files() { return nullptr; }

  // A caller's terminal is never handed to a program.
  void Suspend() override {}
  void Resume() override {}
};

}  // namespace kestovar::board
