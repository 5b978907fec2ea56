#pragma once
// A node of the board: the host the module runs on. Its host operations are a NodeHost, wrapped
// in a TracingHost when a trace is kept; the node's own Host operations are those, so that
// calling them on the node is calling them as a module does. It keeps the node's 80 x 25 screen
// model (printed text goes through the ANSI interpreter), renders it to the node's console, decodes
// the console's input into BIOS key codes and offers each key to the installed hooks in
// registration order, keeps the keyboard buffer, the user record, the host records, the log, and
// runs the numbered menu functions. It loads module instances: a run that ends in the ordinary
// way unloads its instance and the hooks it registered; a resident instance stays until the
// session ends or a run with the word "off" unloads it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "board/ini/ini_cache.h"
#include "board/keyboard/key_decoder.h"
#include "board/keyboard/keyboard_buffer.h"
#include "board/node/activity_log.h"
#include "board/node/board_settings.h"
#include "board/node/call_record.h"
#include "board/node/node_console.h"
#include "board/node/node_host.h"
#include "board/node/trace.h"
#include "board/node/tracing_host.h"
#include "board/node/user_session.h"
#include "board/node/user_store.h"
#include "board/pc/linux_file_system.h"
#include "board/screen/ansi_interpreter.h"
#include "board/screen/renderer.h"
#include "board/screen/screen_model.h"
#include "host/host.h"
#include "module/module.h"

namespace kestovar::board {

// Thrown out of any host operation once a signal asked the session to stop; the program catches
// it, saves the user and restores the terminal.
struct SessionStopped {};

// Everything a node is made from.
struct NodeSetup {
  std::filesystem::path system_directory;  // absolute
  std::int16_t node_number = 1;
  BoardSettings settings;
  UserStore* users = nullptr;  // may be null: the record is then kept in memory only
  UserRow user;
  CallRecord* trace = nullptr;  // a record of the module's calls (the --trace file), or none
  const volatile std::sig_atomic_t* stop = nullptr;  // set by a signal handler
  volatile std::sig_atomic_t* resized = nullptr;     // set when the terminal changed its size
  std::string shell = "/bin/sh";                     // the sysop's shell for function 7
};

class Node : public Host {
 public:
  // Keys typed ahead wait here, behind the keyboard buffer, until it has room; what comes while
  // this is full too is dropped, with a beep, as a PC's keyboard does (a line of input pasted
  // whole still fits).
  static constexpr std::size_t kTypeAheadKeys = 128;
  // Keys dropped with no more than this between them are one burst, and get one beep.
  static constexpr std::chrono::milliseconds kBurstGap{250};

  Node(NodeConsole& console, NodeSetup setup);
  ~Node() override;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  // ---- instances and the local session
  // Runs the module in a new instance with the argument elements 1, 2, ...; returns the run's
  // result (0 ordinary, -1 resident).
  int RunModule(const std::vector<std::string>& words);
  bool HasResidentInstance() const { return !instances_.empty(); }
  // Unloads every resident instance and its hooks (at once, or when its running hook returns).
  void UnloadResidentInstances();
  // Reads the console and hands decoded keys to the hooks; waits at most `timeout` for input,
  // and no longer than kLongestWait or than the escape wait has left to run. At most `max_keys`
  // keys are handed on: a poll hands on one, as a keyboard read per poll would, so that cursor
  // keys typed ahead are captured one at a time, not overwritten. Returns how many were handed
  // on.
  std::size_t Pump(std::chrono::microseconds timeout, std::size_t max_keys = kAllKeys);
  static constexpr std::size_t kAllKeys = static_cast<std::size_t>(-1);
  // The longest a wait for input sleeps: a signal wakes the wait at once, but one that came just
  // before the wait began is seen at its end.
  static constexpr std::chrono::seconds kLongestWait{1};
  // The time until the session's minute count goes up next.
  std::chrono::microseconds UntilNextSessionMinute() const {
    return user_.UntilNextSessionMinute();
  }
  // A key that no hook took and that carries no character, as the local session sees them.
  std::optional<std::uint16_t> TakeUnclaimedKey();
  // The next character in the keyboard buffer, if any.
  std::optional<std::uint8_t> TakeCharacter();
  // Counts the keys that a hook took; the session redraws its screen when it changes.
  std::uint64_t hook_calls() const { return hook_calls_; }
  // The screen's rows in use in their colours, for the terminal once the board has left it.
  std::string LastPage();
  // Sends the terminal what changed on the screen model.
  void Render();
  // Forgets what the terminal shows, so the next render draws everything.
  void InvalidateTerminal();
  // Adds what the session changed in the user record since the last save to the stored row,
  // and takes the row as stored back into the record (with what other nodes added meanwhile);
  // false (with a log line) when it failed, and the changes wait for the next save.
  bool SaveUser() { return user_.Save(); }
  // Minutes of this session so far.
  std::int32_t SessionMinutes() const { return user_.SessionMinutes(); }
  // The user's time left today, in minutes (HostTimeLeft without a trace line).
  std::int16_t TimeLeft() const { return user_.TimeLeft(); }

  ScreenModel& screen() { return screen_; }
  const BoardSettings& settings() const { return setup_.settings; }
  const UserRow& user_row() const { return user_.row(); }
  const std::filesystem::path& system_directory() const { return setup_.system_directory; }
  LinuxFileSystem& files() { return files_; }
  NodeConsole& console() { return console_; }
  const ActivityLog& log() const { return log_; }
  const std::string& shell() const { return setup_.shell; }
  // Set to a signal number when a signal asked the session to stop; null when nothing can.
  const volatile std::sig_atomic_t* stop_flag() const { return setup_.stop; }
  // Throws SessionStopped once a signal asked the session to stop or the terminal hung up.
  void CheckStop() const;

  // ---- Host: the operations as a module on this node sees them (traced when a trace is kept)
  Host& module_host() { return *outer_; }
  void HostPrint(std::string_view text) override { outer_->HostPrint(text); }
  void HostPutChar(int character) override { outer_->HostPutChar(character); }
  void HostSetColor(std::uint8_t attribute) override { outer_->HostSetColor(attribute); }
  void HostGotoXY(int column, int row) override { outer_->HostGotoXY(column, row); }
  void HostClearEol() override { outer_->HostClearEol(); }
  int HostWaitKeys(std::string_view accepted) override { return outer_->HostWaitKeys(accepted); }
  std::uint8_t HostPollKey() override { return outer_->HostPollKey(); }
  void HostInputMode(std::uint8_t mode) override { outer_->HostInputMode(mode); }
  std::string HostInput(int max_length, int mode) override {
    return outer_->HostInput(max_length, mode);
  }
  void HostInstallHandler(int kind, KeyHook hook, void* context) override {
    outer_->HostInstallHandler(kind, hook, context);
  }
  std::span<std::uint8_t> HostUser() override { return outer_->HostUser(); }
  std::span<std::uint8_t> HostLimits() override { return outer_->HostLimits(); }
  std::int16_t HostLimitCount() override { return outer_->HostLimitCount(); }
  std::int16_t HostNodeNumber() override { return outer_->HostNodeNumber(); }
  std::string HostSysPath() override { return outer_->HostSysPath(); }
  std::span<std::uint8_t> HostConfig() override { return outer_->HostConfig(); }
  std::int16_t HostTimeLeft() override { return outer_->HostTimeLeft(); }
  void HostRefreshUser() override { outer_->HostRefreshUser(); }
  int HostMenuFunction(int number, std::string_view data) override {
    return outer_->HostMenuFunction(number, data);
  }
  void HostLog(int level, std::string_view line) override { outer_->HostLog(level, line); }
  void HostDelay(std::uint32_t milliseconds) override { outer_->HostDelay(milliseconds); }
  void HostIniRead(std::string_view path, std::string_view key,
                   std::span<char> destination) override {
    outer_->HostIniRead(path, key, destination);
  }

  bool FileExists(std::string_view path) override { return outer_->FileExists(path); }
  using pc::FileSystem::FindFirst;
  std::unique_ptr<pc::DirSearch> FindFirst(std::string_view pattern, std::uint8_t attributes,
                                           pc::EntryFields fields, pc::DirEntry& first) override {
    return outer_->FindFirst(pattern, attributes, fields, first);
  }
  std::unique_ptr<pc::TextReader> OpenTextRead(std::string_view path) override {
    return outer_->OpenTextRead(path);
  }
  std::unique_ptr<pc::TextWriter> OpenTextWrite(std::string_view path) override {
    return outer_->OpenTextWrite(path);
  }
  std::unique_ptr<pc::BinaryFile> OpenBinary(std::string_view path, pc::BinaryMode mode) override {
    return outer_->OpenBinary(path, mode);
  }
  bool ReplaceFile(std::string_view path, std::span<const std::uint8_t> bytes) override {
    return outer_->ReplaceFile(path, bytes);
  }
  void IdleInterrupt(pc::IdleCall call) override { outer_->IdleInterrupt(call); }
  bool StoreKeystroke(std::uint8_t character) override { return outer_->StoreKeystroke(character); }
  std::uint16_t Os2InstallCheck() override { return outer_->Os2InstallCheck(); }
  void SetSessionTitle(std::string_view title) override { outer_->SetSessionTitle(title); }
  bool EnvironmentHas(std::string_view name) override { return outer_->EnvironmentHas(name); }

  // ---- for the menu functions
  // Prints PC bytes that may carry ANSI sequences, as HostPrint does, without a trace line.
  void Show(std::string_view bytes) {
    ansi_.Write(bytes);
    RenderIfDue();
  }
  // Writes a line to the activity log (no trace line).
  void Log(std::string_view line);
  // Reads a line from the local keyboard with echo on the screen model.
  std::string ReadLine(int max_length, bool digits_only);
  // Waits for one character from the keyboard buffer.
  std::uint8_t WaitCharacter();
  // Shows the screen and waits, handling keys meanwhile (HostDelay without a trace line).
  void Pause(std::chrono::milliseconds duration);
  // Renders at most about 30 times a second while long work goes on: the output operations call
  // it after each change, so all it costs them between frames is one relaxed load.
  void RenderIfDue() {
    if (frame_due_.load(std::memory_order_relaxed)) [[unlikely]] {
      RenderDueFrame();
    }
  }

 protected:
  void OnRunEnding(int result) override;

 private:
  struct InstalledHook {
    std::uint64_t id;
    KeyHook hook;
    void* context;
    Module* owner;
  };
  class ActiveGuard;
  friend class NodeHost;

  void RunFrameTicker(std::stop_token stop);
  void RenderDueFrame();
  void QueueTypedKeys();
  void TakeTerminalSize();
  void SaveSnapshot();
  void DeliverLocalKey(std::uint16_t key);
  bool OfferToHooks(std::uint16_t key);
  bool Installed(std::uint64_t id) const;
  void Unload(Module* module);
  void FreeUnloaded();
  bool IsActive(const Module* module) const;
  void InstallHook(KeyHook hook, void* context);

  NodeConsole& console_;
  NodeSetup setup_;
  ActivityLog log_;
  LinuxFileSystem files_;
  IniFileCache ini_files_;  // KESTOVAR.INI parsed once, not once per key
  ScreenModel screen_;
  AnsiInterpreter ansi_{screen_};
  TerminalRenderer renderer_;
  KeyDecoder decoder_;
  KeyQueue<kTypeAheadKeys> typed_ahead_;                            // decoded, not yet handed on
  std::optional<std::chrono::steady_clock::time_point> last_drop_;  // of a key typed ahead
  KeyboardBuffer keyboard_;
  std::deque<std::uint16_t> unclaimed_;
  UserSession user_;
  std::string sys_path_;

  std::vector<std::unique_ptr<Module>> instances_;  // loaded: running or resident
  std::vector<std::unique_ptr<Module>> unloaded_;   // waiting for their running code to return
  std::vector<Module*> active_;                     // instances whose code is on the stack
  std::vector<InstalledHook> hooks_;
  std::uint64_t next_hook_id_ = 1;
  std::uint64_t hook_calls_ = 0;

  // Set by the ticker a frame interval after the last frame was taken; long work renders a
  // frame when it is set. A flag costs the output operations far less than reading the clock in
  // each of them. The ticker sleeps from setting it until a frame takes it, so that a node
  // waiting for a key, which draws nothing, does not wake it.
  std::atomic<bool> frame_due_{true};
  std::mutex ticker_mutex_;
  std::condition_variable_any frame_taken_;
  std::jthread ticker_;
  std::chrono::steady_clock::time_point escape_seen_{};
  std::uint64_t rendered_version_ = 0;  // the blank screen a terminal starts with

  NodeHost operations_{*this, screen_, ansi_, frame_due_};
  std::optional<TracingHost> tracing_;
  Host* outer_ = &operations_;  // the host the module instances get
};

}  // namespace kestovar::board
