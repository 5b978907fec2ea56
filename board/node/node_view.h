#pragma once
// What runs on a node sees of it: the board's menu functions and a caller's functions get this
// view, not the node. It says and logs, reads lines and keys, holds the caller's connection for a
// transfer, runs the module and other menu functions, and keeps the user's record through typed
// operations. The node implements it (node.h).
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/node/node_console.h"
#include "board/platform/linux_file_system.h"
#include "board/screen/screen_model.h"
#include "board/system/board_settings.h"
#include "board/system/user_store.h"

namespace kestovar::board {

class CallerConnection;

class NodeView {
 public:
  static constexpr std::size_t kAllKeys = static_cast<std::size_t>(-1);
  // The longest a wait for input sleeps: a signal wakes the wait at once, but one that came just
  // before the wait began is seen at its end.
  static constexpr std::chrono::seconds kLongestWait{1};

  virtual ~NodeView() = default;

  // ---- say and log
  // Prints PC bytes that may carry ANSI sequences, as HostPrint does, without a trace line.
  virtual void Show(std::string_view bytes) = 0;
  // Writes a line to the activity log (no trace line).
  virtual void Log(std::string_view line) = 0;
  // The node's screen, for what draws on it in place (a progress bar).
  virtual ScreenModel& screen() = 0;
  // Sends each terminal what changed on the screen.
  virtual void Render() = 0;
  // Renders when a frame is due (about 30 a second) while long work goes on.
  virtual void RenderIfDue() = 0;
  // Forgets what the terminals show, so the next render draws everything.
  virtual void InvalidateTerminal() = 0;

  // ---- keys and lines
  // Reads a line from the keyboard with echo on the screen.
  virtual std::string ReadLine(int max_length, bool digits_only) = 0;
  // Waits for one character from the keyboard buffer or the caller.
  virtual std::uint8_t WaitCharacter() = 0;
  // The next character within `wait`, or nothing once it is over.
  virtual std::optional<std::uint8_t> WaitCharacterWithin(std::chrono::milliseconds wait) = 0;
  // The next character, when one is there.
  virtual std::optional<std::uint8_t> TakeCharacter() = 0;
  // Reads the channels and hands local keys to the hooks, waiting at most `timeout` for input;
  // at most `max_keys` keys are handed on. Returns how many were.
  virtual std::size_t Pump(std::chrono::microseconds timeout, std::size_t max_keys = kAllKeys) = 0;
  // Counts the keys that a hook took (what a hook showed went over the screen).
  virtual std::uint64_t hook_calls() const = 0;
  // Shows the screen and waits, handling keys meanwhile.
  virtual void Pause(std::chrono::milliseconds duration) = 0;
  // Throws SessionStopped once the session is to stop (see node.h).
  virtual void CheckStop() = 0;
  // Set to a signal number when a signal asked the session to stop; null when nothing can.
  virtual const volatile std::sig_atomic_t* stop_flag() const = 0;

  // ---- the board's settings and files
  virtual const BoardSettings& settings() const = 0;
  virtual const std::filesystem::path& system_directory() const = 0;
  virtual LinuxFileSystem& files() = 0;
  virtual std::int16_t node_number() const = 0;
  // The sysop's shell, for menu function 7.
  virtual const std::string& shell() const = 0;

  // ---- the user
  // The user's row as stored when the session began or was last saved.
  virtual const UserRow& user_row() const = 0;
  // The user's time left today, in minutes.
  virtual std::int16_t TimeLeft() const = 0;
  // The user's security level as the session has it now (the sysop may have changed it).
  virtual std::int16_t SecurityLevel() const = 0;
  // Kilobytes downloaded today, and more to count.
  virtual std::int32_t KilobytesDownloaded() const = 0;
  virtual void AddDownloadedKilobytes(std::int32_t kilobytes) = 0;
  // Adds what the session changed to the stored row; false (logged) when that failed.
  virtual bool SaveUser() = 0;
  // Adds files and kilobytes sent or received to the user's totals.
  virtual void AddTransfers(const UserTransfers& added) = 0;
  // Adds `kilobytes` to the downloads of today and saves, in the user store's one transaction
  // with the check that the stored counter (the user's other nodes' downloads included) stays at
  // `most` or under; false when it would not (nothing added) or the save failed.
  virtual bool TakeDownloadKilobytes(std::int64_t kilobytes, std::int64_t most) = 0;
  // The user store the node saves its user into; null when the user is kept in memory only.
  virtual UserStore* users() const = 0;

  // ---- the terminals and the caller
  virtual bool HasCaller() const = 0;
  virtual bool HasLocal() const = 0;
  // True when the caller's terminal has no ANSI.
  virtual bool CallerIsTeletype() const = 0;
  // The caller's console, for what the board itself says to the caller (null on a node without
  // a caller).
  virtual NodeConsole* caller_console() = 0;
  // The caller's connection as its way in gives it, for files to and from the caller (null on a
  // node whose caller has none).
  virtual CallerConnection* caller_connection() = 0;
  // While a transfer owns the caller's connection, the board sends the caller nothing.
  virtual void HoldCaller(bool held) = 0;
  // The caller's bytes not read yet, taken away (for a transfer that starts now).
  virtual std::string TakeTypedAhead() = 0;
  // The terminal a program of a menu function runs on: the local console, else the caller's.
  virtual NodeConsole& console() = 0;
  // Rings and shows `line` (PC text) to the sysop at the local console, and to one who attaches
  // while the page stands, until EndPage; false when nobody is at the local console now.
  virtual bool PageSysop(std::string_view line) = 0;
  virtual void EndPage() = 0;
  // Counts the chats the sysop opened with the caller (Alt-C at the local console).
  virtual std::uint64_t chats() const = 0;

  // ---- what else runs on the node
  // Runs the module in a new instance with the argument elements 1, 2, ...; the run's result.
  virtual int RunModule(const std::vector<std::string>& words) = 0;
  // Runs menu function `number` by the node's runner (0, refused, when it has none).
  virtual int RunFunction(int number, std::string_view data) = 0;

 protected:
  NodeView() = default;
  NodeView(const NodeView&) = default;
  NodeView& operator=(const NodeView&) = default;
};

}  // namespace kestovar::board
