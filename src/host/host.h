#pragma once
// The host interface the module is written against: the BBS host's operations and variables,
// grouped in small roles and combined in one Host. The module receives a Host& and reaches the
// host in no other way.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "host/run_ending.h"
#include "pc/platform.h"

namespace kestovar {

// HostInstallHandler's kind for a local-keyboard hook.
inline constexpr int kLocalKeyboardHook = 6;

// A local-keyboard hook: the host calls it with the 16-bit BIOS key code (scan code high,
// character low) and the data context given at registration; it returns 1 when it took the key.
struct KeyHook {
  std::string_view name;
  std::uint16_t (*call)(void* context, std::uint16_t key);
};

// Output to the caller and the local screen. "\n" starts a line, a form feed clears and homes.
class ScreenOutput {
 public:
  virtual ~ScreenOutput() = default;
  // Prints bytes that the module has already formatted (PC character set).
  virtual void HostPrint(std::string_view text) = 0;
  virtual void HostPutChar(int character) = 0;
  // Colour of later output and of clears: background * 16 + foreground.
  virtual void HostSetColor(std::uint8_t attribute) = 0;
  virtual void HostGotoXY(int column, int row) = 0;
  // Clears to the end of the line in the colour set just before.
  virtual void HostClearEol() = 0;
};

// Keys and lines from the caller and the local keyboard.
class KeyboardInput {
 public:
  virtual ~KeyboardInput() = default;
  // Waits for one of the accepted keys and returns it, without echo.
  virtual int HostWaitKeys(std::string_view accepted) = 0;
  // The waiting character, or 0 at once when there is none.
  virtual std::uint8_t HostPollKey() = 0;
  virtual void HostInputMode(std::uint8_t mode) = 0;
  // A line of at most max_length characters; empty when nothing was entered.
  virtual std::string HostInput(int max_length, int mode) = 0;
  virtual void HostInstallHandler(int kind, KeyHook hook, void* context) = 0;
};

// The current user, the limits and the node, as the byte records the host keeps.
class SessionData {
 public:
  virtual ~SessionData() = default;
  // The user record: level int16 at 60h, time used int32 at 234h, kilobytes int32 at 374h.
  virtual std::span<std::uint8_t> HostUser() = 0;
  // HostLimitCount entries of 28 bytes: level int16 at 0, kilobyte limit int16 at 4.
  virtual std::span<std::uint8_t> HostLimits() = 0;
  virtual std::int16_t HostLimitCount() = 0;
  virtual std::int16_t HostNodeNumber() = 0;
  // The system directory, ending in a separator.
  virtual std::string HostSysPath() = 0;
  // Upload directory text at 12Ch; number of nodes int16 at 1BCh.
  virtual std::span<std::uint8_t> HostConfig() = 0;
  virtual std::int16_t HostTimeLeft() = 0;
  virtual void HostRefreshUser() = 0;
};

// The board's services: numbered menu functions, the log, pauses and the INI text.
class BoardServices {
 public:
  virtual ~BoardServices() = default;
  virtual int HostMenuFunction(int number, std::string_view data) = 0;
  virtual void HostLog(int level, std::string_view line) = 0;
  virtual void HostDelay(std::uint32_t milliseconds) = 0;
  // Writes the key's value, cut to destination.size() - 1 bytes, and one zero byte; the bytes
  // behind the terminator are left as they were. A key not found gives the empty text.
  virtual void HostIniRead(std::string_view path, std::string_view key,
                           std::span<char> destination) = 0;
};

class Host : public ScreenOutput,
             public KeyboardInput,
             public SessionData,
             public BoardServices,
             public pc::Platform {
 public:
  // The ordinary end of a run (result 0), from any call depth.
  [[noreturn]] void HostExit() {
    OnRunEnding(RunEnding::kOrdinary);
    throw RunEnding(RunEnding::kOrdinary);
  }
  // The resident end (result -1): the module and its hooks stay loaded.
  [[noreturn]] void HostStayResident() {
    OnRunEnding(RunEnding::kResident);
    throw RunEnding(RunEnding::kResident);
  }

 protected:
  // Told just before a run ends, with the run's result.
  virtual void OnRunEnding(int /*result*/) {}
};

}  // namespace kestovar
