#pragma once
// A node of the board: the host the module runs on, made of small units: the module instances
// and their hooks (module_instances.h), the user's session (user_session.h), the host
// operations (node_host.h, wrapped in a TracingHost when a trace is kept), and the console side:
// one 80 x 25 screen model (printed text goes through the ANSI interpreter) shown on up to two
// channels, each with a renderer of its own (screen_channel.h), paced by a frame ticker
// (frame_ticker.h).
//
// The channels: a caller's connection, whose bytes reach HostPollKey and the line input
// unchanged, byte for byte (the module decodes its own cursor sequences), and a local console,
// which may be attached and detached while the node runs, whose input is decoded into BIOS key
// codes (local_keys.h) and offered to the hooks in registration order; a key that no hook takes
// and that carries a character goes to the keyboard buffer, which the module reads first. The
// program's local node has the local console alone.
//
// The node's own Host operations are those a module on it sees, so that calling them on the
// node is calling them as a module does (traced when a trace is kept).
#include <chrono>
#include <csignal>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/ini/ini_cache.h"
#include "board/keyboard/keyboard_buffer.h"
#include "board/node/caller_limits.h"
#include "board/node/frame_ticker.h"
#include "board/node/local_attach_point.h"
#include "board/node/local_keys.h"
#include "board/node/menu_function_entry.h"
#include "board/node/module_instances.h"
#include "board/node/node_console.h"
#include "board/node/node_host.h"
#include "board/node/screen_channel.h"
#include "board/node/user_session.h"
#include "board/platform/linux_file_system.h"
#include "board/screen/ansi_interpreter.h"
#include "board/screen/screen_model.h"
#include "board/system/activity_log.h"
#include "board/system/board_settings.h"
#include "board/system/user_store.h"
#include "board/trace/call_record.h"
#include "board/trace/trace.h"
#include "board/trace/tracing_host.h"
#include "host/host.h"

namespace kestovar::board {

// Thrown out of any host operation once a signal asked the session to stop or the caller hung
// up; the program catches it, saves the user and restores the terminal.
struct SessionStopped {};

// Thrown out of the operations that a hook's code calls once the local console it ran for has
// gone from a caller's node: the hook's work (a sysop screen, say) ends with the sysop, and the
// caller's session goes on. Only the node catches it, around the hook call.
struct LocalConsoleLeft {};

// Everything a node is made from.
struct NodeSetup {
  std::filesystem::path system_directory;  // absolute
  std::int16_t node_number = 1;
  BoardSettings settings;
  UserStore* users = nullptr;  // may be null: the record is then kept in memory only
  UserRow user;
  CallRecord* trace = nullptr;  // a record of the module's calls (the --trace file), or none
  const volatile std::sig_atomic_t* stop = nullptr;  // set by a signal handler
  volatile std::sig_atomic_t* resized = nullptr;     // set when a terminal changed its size
  std::string shell = "/bin/sh";                     // the sysop's shell for function 7
  // Runs the numbered menu functions: the program that builds the node gives the board's table
  // (a caller's node its own download and upload first). None: every number is refused.
  MenuFunctionRunner menu_functions;
  // A caller's node: the session stops once the caller's time is up or the caller has typed
  // nothing for `caller_idle`, with warnings before (caller_limits.h).
  bool limit_caller = false;
  std::chrono::seconds caller_idle{300};
};

// A caller's connection: its bytes, and how the screen is drawn for its terminal (a caller's
// terminal gets only the plain sequences unless told otherwise; a teletype gets the printed text).
struct CallerChannel {
  NodeConsole* connection = nullptr;
  ScreenChannel::Charset charset = ScreenChannel::Charset::kUtf8;
  TerminalDialect dialect = kAnsiBbsDialect;
  bool teletype = false;
};

class Node : public Host {
 public:
  static constexpr std::size_t kTypeAheadKeys = LocalKeys::kTypeAheadKeys;
  static constexpr std::chrono::milliseconds kBurstGap = LocalKeys::kBurstGap;
  // Caller bytes not yet read by the module; what comes beyond is left in the connection.
  static constexpr std::size_t kCallerBytes = 4096;

  // The local node: the local console alone, in the character set of BOARD.CFG.
  Node(NodeConsole& console, NodeSetup setup);
  // A caller's node, without a local console until one is attached.
  Node(CallerChannel caller, NodeSetup setup);
  ~Node() override;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  // ---- the channels
  // Attaches a local console (a sysop watching the node); its screen is drawn in full.
  void AttachLocal(NodeConsole& console, ScreenChannel::Charset charset);
  // Detaches the local console; the caller's session goes on. A node without a caller keeps
  // its console: false.
  bool DetachLocal();
  bool HasLocal() const { return local_.has_value(); }
  // Where a local console may come while the node runs: waited on with the channels, told when
  // its console is detached. Null for none.
  void SetAttachPoint(LocalAttachPoint* point) { attach_point_ = point; }
  bool HasCaller() const { return caller_.has_value(); }
  // True when the caller's terminal has no ANSI: it is sent the printed text alone, and the
  // board's text screens in their plain form.
  bool CallerIsTeletype() const { return caller_ && caller_->teletype(); }
  // While a transfer owns the caller's connection (`held`), renders reach the local console
  // alone and the caller's limits wait; once released, the caller's terminal is drawn anew and
  // the idle time starts again.
  void HoldCaller(bool held);

  // ---- instances and the local session
  // Runs the module in a new instance with the argument elements 1, 2, ...; returns the run's
  // result (0 ordinary, -1 resident).
  int RunModule(const std::vector<std::string>& words);
  bool HasResidentInstance() const { return instances_.HasResident(); }
  // Unloads every resident instance and its hooks (at once, or when its running hook returns).
  void UnloadResidentInstances() { instances_.UnloadAll(); }
  // Reads the channels and hands decoded local keys to the hooks; waits at most `timeout` for
  // input, and no longer than kLongestWait or than the escape wait has left to run. At most
  // `max_keys` keys are handed on: a poll hands on one, as a keyboard read per poll would, so
  // that cursor keys typed ahead are captured one at a time, not overwritten. Returns how many
  // were handed on.
  std::size_t Pump(std::chrono::microseconds timeout, std::size_t max_keys = kAllKeys);
  static constexpr std::size_t kAllKeys = static_cast<std::size_t>(-1);
  // The longest a wait for input sleeps: a signal wakes the wait at once, but one that came just
  // before the wait began is seen at its end.
  static constexpr std::chrono::seconds kLongestWait{1};
  // The node waits on every channel (and the attach point) at once, on their descriptors. While
  // both channels are there and one has no descriptor, the wait on the caller's connection is cut
  // into pieces this long instead, between which the local console is looked at.
  static constexpr std::chrono::milliseconds kLocalLook{20};
  // The time until the session's minute count goes up next.
  std::chrono::microseconds UntilNextSessionMinute() const {
    return user_.UntilNextSessionMinute();
  }
  // Bytes the caller typed before the node was made (after the login's last line), read first.
  void CallerTypedAhead(std::string_view bytes) {
    caller_bytes_.insert(caller_bytes_.end(), bytes.begin(), bytes.end());
  }
  // A key that no hook took and that carries no character, as the local session sees them.
  std::optional<std::uint16_t> TakeUnclaimedKey();
  // The next character for the module: the keyboard buffer's, else the caller's next byte.
  std::optional<std::uint8_t> TakeCharacter();
  // Counts the keys that a hook took; the session redraws its screen when it changes.
  std::uint64_t hook_calls() const { return instances_.hook_calls() + hooks_cut_short_; }
  // The screen's rows in use in their colours, for the local terminal once the board has left
  // it (empty without a local console).
  std::string LastPage();
  // Sends each channel what changed on the screen model.
  void Render();
  // Forgets what the terminals show, so the next render draws everything.
  void InvalidateTerminal();
  // Adds what the session changed in the user record since the last save to the stored row,
  // and takes the row as stored back into the record (with what other nodes added meanwhile);
  // false (with a log line) when it failed, and the changes wait for the next save.
  bool SaveUser() { return user_.Save(); }
  // Takes a download's kilobytes from the user's day before it is sent (see UserSession).
  bool TakeDownloadKilobytes(std::int64_t kilobytes, std::int64_t most) {
    return user_.TakeKilobytes(kilobytes, most);
  }
  // Minutes of this session so far.
  std::int32_t SessionMinutes() const { return user_.SessionMinutes(); }
  // The user's time left today, in minutes (HostTimeLeft without a trace line).
  std::int16_t TimeLeft() const { return user_.TimeLeft(); }

  ScreenModel& screen() { return screen_; }
  const BoardSettings& settings() const { return setup_.settings; }
  // The user store the node saves its user into; null when the user is kept in memory only.
  UserStore* users() const { return setup_.users; }
  const UserRow& user_row() const { return user_.row(); }
  const std::filesystem::path& system_directory() const { return setup_.system_directory; }
  LinuxFileSystem& files() { return files_; }
  // The terminal a program of a menu function runs on: the local console, else the caller's.
  NodeConsole& console() { return local_ ? local_->channel.console() : caller_->console(); }
  // The caller's connection, for what the board itself says to the caller.
  NodeConsole* caller_console() { return caller_ ? &caller_->console() : nullptr; }
  // Runs menu function `number` by the node's runner (0, refused, when it has none).
  int RunFunction(int number, std::string_view data) {
    return setup_.menu_functions ? setup_.menu_functions(*this, number, data) : 0;
  }
  // True once a caller's time is up, or the caller was idle too long, on a node that limits them.
  bool TimeIsUp() const { return limits_ && CallerLimits::TimeIsUp(user_.TimeLeft()); }
  bool IdleTooLong() const { return limits_ && limits_->IdleTooLong(CallerLimits::Clock::now()); }
  const ActivityLog& log() const { return log_; }
  const std::string& shell() const { return setup_.shell; }
  // Set to a signal number when a signal asked the session to stop; null when nothing can.
  const volatile std::sig_atomic_t* stop_flag() const { return setup_.stop; }
  // Throws SessionStopped once a signal asked the session to stop, the caller hung up, the
  // caller's time is up (see NodeSetup), or (on a node without a caller) the local terminal did.
  void CheckStop();

  // ---- Host: the operations as a module on this node sees them (traced when a trace is kept).
  // A module's calls go to module_host() itself; these are for the board's own code and marked
  // cold, so that the compiler takes the node's own operations for the likely ones behind a
  // module's calls, and inlines them there.
  Host& module_host() { return *outer_; }
  [[gnu::cold]] void HostPrint(std::string_view text) override { outer_->HostPrint(text); }
  [[gnu::cold]] void HostPutChar(int character) override { outer_->HostPutChar(character); }
  [[gnu::cold]] void HostSetColor(std::uint8_t attribute) override {
    outer_->HostSetColor(attribute);
  }
  [[gnu::cold]] void HostGotoXY(int column, int row) override { outer_->HostGotoXY(column, row); }
  [[gnu::cold]] void HostClearEol() override { outer_->HostClearEol(); }
  [[gnu::cold]] int HostWaitKeys(std::string_view accepted) override {
    return outer_->HostWaitKeys(accepted);
  }
  [[gnu::cold]] std::uint8_t HostPollKey() override { return outer_->HostPollKey(); }
  [[gnu::cold]] void HostInputMode(std::uint8_t mode) override { outer_->HostInputMode(mode); }
  [[gnu::cold]] std::string HostInput(int max_length, int mode) override {
    return outer_->HostInput(max_length, mode);
  }
  [[gnu::cold]] void HostInstallHandler(int kind, KeyHook hook, void* context) override {
    outer_->HostInstallHandler(kind, hook, context);
  }
  [[gnu::cold]] std::span<std::uint8_t> HostUser() override { return outer_->HostUser(); }
  [[gnu::cold]] std::span<std::uint8_t> HostLimits() override { return outer_->HostLimits(); }
  [[gnu::cold]] std::int16_t HostLimitCount() override { return outer_->HostLimitCount(); }
  [[gnu::cold]] std::int16_t HostNodeNumber() override { return outer_->HostNodeNumber(); }
  [[gnu::cold]] std::string HostSysPath() override { return outer_->HostSysPath(); }
  [[gnu::cold]] std::span<std::uint8_t> HostConfig() override { return outer_->HostConfig(); }
  [[gnu::cold]] std::int16_t HostTimeLeft() override { return outer_->HostTimeLeft(); }
  [[gnu::cold]] void HostRefreshUser() override { outer_->HostRefreshUser(); }
  [[gnu::cold]] int HostMenuFunction(int number, std::string_view data) override {
    return outer_->HostMenuFunction(number, data);
  }
  [[gnu::cold]] void HostLog(int level, std::string_view line) override {
    outer_->HostLog(level, line);
  }
  [[gnu::cold]] void HostDelay(std::uint32_t milliseconds) override {
    outer_->HostDelay(milliseconds);
  }
  [[gnu::cold]] void HostIniRead(std::string_view path, std::string_view key,
                                 std::span<char> destination) override {
    outer_->HostIniRead(path, key, destination);
  }

  [[gnu::cold]] bool FileExists(std::string_view path) override { return outer_->FileExists(path); }
  using pc::FileSystem::FindFirst;
  [[gnu::cold]] std::unique_ptr<pc::DirSearch> FindFirst(std::string_view pattern,
                                                         std::uint8_t attributes,
                                                         pc::EntryFields fields,
                                                         pc::DirEntry& first) override {
    return outer_->FindFirst(pattern, attributes, fields, first);
  }
  [[gnu::cold]] std::unique_ptr<pc::TextReader> OpenTextRead(std::string_view path) override {
    return outer_->OpenTextRead(path);
  }
  [[gnu::cold]] std::unique_ptr<pc::TextWriter> OpenTextWrite(std::string_view path) override {
    return outer_->OpenTextWrite(path);
  }
  [[gnu::cold]] std::unique_ptr<pc::BinaryFile> OpenBinary(std::string_view path,
                                                           pc::BinaryMode mode) override {
    return outer_->OpenBinary(path, mode);
  }
  [[gnu::cold]] bool ReplaceFile(std::string_view path,
                                 std::span<const std::uint8_t> bytes) override {
    return outer_->ReplaceFile(path, bytes);
  }
  [[gnu::cold]] void IdleInterrupt(pc::IdleCall call) override { outer_->IdleInterrupt(call); }
  [[gnu::cold]] bool StoreKeystroke(std::uint8_t character) override {
    return outer_->StoreKeystroke(character);
  }
  [[gnu::cold]] std::uint16_t Os2InstallCheck() override { return outer_->Os2InstallCheck(); }
  [[gnu::cold]] void SetSessionTitle(std::string_view title) override {
    outer_->SetSessionTitle(title);
  }
  [[gnu::cold]] bool EnvironmentHas(std::string_view name) override {
    return outer_->EnvironmentHas(name);
  }

  // ---- for the menu functions
  // Prints PC bytes that may carry ANSI sequences, as HostPrint does, without a trace line.
  void Show(std::string_view bytes) {
    ansi_.Write(bytes);
    if (caller_ && !caller_held_) caller_->Print(bytes);  // a transfer owns a held line
    RenderIfDue();
  }
  // Writes a line to the activity log (no trace line).
  void Log(std::string_view line);
  // Reads a line from the keyboard with echo on the screen model.
  std::string ReadLine(int max_length, bool digits_only);
  // Waits for one character from the keyboard buffer or the caller.
  std::uint8_t WaitCharacter();
  // Shows the screen and waits, handling keys meanwhile (HostDelay without a trace line).
  void Pause(std::chrono::milliseconds duration);
  // Renders at most about 30 times a second while long work goes on: the output operations call
  // it after each change, so all it costs them between frames is one relaxed load.
  void RenderIfDue() {
    if (ticker_.due().load(std::memory_order_relaxed)) [[unlikely]] {
      RenderDueFrame();
    }
  }

 protected:
  void OnRunEnding(int result) override;

 private:
  friend class NodeHost;
  struct LocalConsole {
    ScreenChannel channel;
    LocalKeys keys;
    std::uint64_t size_reports = 0;  // the console's last size report taken
  };

  Node(NodeSetup setup);
  void RenderDueFrame();
  void TakeTerminalSizes();
  bool WaitOnDescriptors(std::chrono::microseconds wait);
  void WaitInSlices(std::chrono::microseconds wait);
  void ReadLocal(std::chrono::microseconds wait);
  void TakeLocalBytes();
  void ReadCaller(std::chrono::microseconds wait);
  void TakeCallerBytes();
  void LookAtAttachPoint();
  void SaveSnapshot();
  void DeliverLocalKey(std::uint16_t key);
  void CheckCallerLimits();
  void InstallHook(KeyHook hook, void* context) { instances_.Install(hook, context); }
  bool KeyReady() const;

  NodeSetup setup_;
  ActivityLog log_;
  LinuxFileSystem files_;
  IniFileCache ini_files_;  // KESTOVAR.INI parsed once, not once per key
  UserSession user_;
  ModuleInstances instances_;
  std::optional<ScreenChannel> caller_;
  std::deque<std::uint8_t> caller_bytes_;  // read from the caller, not yet taken
  std::uint64_t caller_size_reports_ = 0;  // the caller's last size report taken
  std::optional<CallerLimits> limits_;
  bool warning_shown_ = false;  // a warning over the caller's screen, until the caller types
  bool caller_held_ = false;    // a transfer owns the caller's connection
  std::optional<LocalConsole> local_;
  LocalAttachPoint* attach_point_ = nullptr;
  int hook_depth_ = 0;               // hook calls on the stack
  bool local_left_in_hook_ = false;  // the local console went while a hook ran for it
  std::uint64_t hooks_cut_short_ = 0;
  KeyboardBuffer keyboard_;
  std::deque<std::uint16_t> unclaimed_;
  std::string sys_path_;
  NodeHost operations_{*this};  // holds the screen model and its interpreter (see node_host.h)
  ScreenModel& screen_ = operations_.screen();
  AnsiInterpreter& ansi_ = operations_.ansi();
  FrameTicker ticker_{operations_.frame_due()};
  std::optional<TracingHost> tracing_;
  Host* outer_ = &operations_;  // the host the module instances get
};

}  // namespace kestovar::board
