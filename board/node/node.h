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
#include <functional>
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
#include "board/node/node_view.h"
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
#include "host/host_operations.h"

namespace kestovar::board {

class CallerConnection;  // board/callers/connection: the node only holds it for its callers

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
  // Told when a chat with the caller begins (true) and ends (false); none: nobody is told.
  std::function<void(bool chatting)> chat_changed;
};

// A caller's connection: its bytes, and how the screen is drawn for its terminal (a caller's
// terminal gets only the plain sequences unless told otherwise; a teletype gets the printed text).
struct CallerChannel {
  NodeConsole* connection = nullptr;
  ScreenChannel::Charset charset = ScreenChannel::Charset::kUtf8;
  TerminalDialect dialect = kAnsiBbsDialect;
  bool teletype = false;
  // The same connection as its way in gives it (telnet, SSH, ...), for files to and from the
  // caller; none on a node whose caller has no such connection.
  CallerConnection* caller_connection = nullptr;
};

class Node : public Host, public NodeView {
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
  bool HasLocal() const final { return local_.has_value(); }
  // Where a local console may come while the node runs: waited on with the channels, told when
  // its console is detached. Null for none.
  void SetAttachPoint(LocalAttachPoint* point) { attach_point_ = point; }
  bool HasCaller() const final { return caller_.has_value(); }
  // True when the caller's terminal has no ANSI: it is sent the printed text alone, and the
  // board's text screens in their plain form.
  bool CallerIsTeletype() const final { return caller_ && caller_->teletype(); }
  // While a transfer owns the caller's connection (`held`), renders reach the local console
  // alone and the caller's limits wait; once released, the caller's terminal is drawn anew and
  // the idle time starts again.
  void HoldCaller(bool held) final;
  std::string TakeTypedAhead() final {
    std::string bytes(module_bytes_.begin(), module_bytes_.end());
    bytes.append(caller_bytes_.begin(), caller_bytes_.end());
    module_bytes_.clear();
    caller_bytes_.clear();
    held_key_.reset();
    return bytes;
  }

  // ---- instances and the local session
  // Runs the module in a new instance with the argument elements 1, 2, ...; returns the run's
  // result (0 ordinary, -1 resident).
  int RunModule(const std::vector<std::string>& words) final;
  bool HasResidentInstance() const { return instances_.HasResident(); }
  // Unloads every resident instance and its hooks (at once, or when its running hook returns).
  void UnloadResidentInstances() { instances_.UnloadAll(); }
  // Reads the channels and hands decoded local keys to the hooks; waits at most `timeout` for
  // input, and no longer than kLongestWait or than the escape wait has left to run. At most
  // `max_keys` keys are handed on: a poll hands on one, as a keyboard read per poll would, so
  // that cursor keys typed ahead are captured one at a time, not overwritten. Returns how many
  // were handed on.
  std::size_t Pump(std::chrono::microseconds timeout, std::size_t max_keys = kAllKeys) final;
  // The node waits on every channel (and the attach point) at once, on their descriptors. While
  // both channels are there and one has no descriptor, the wait on the caller's connection is cut
  // into pieces this long instead, between which the local console is looked at.
  static constexpr std::chrono::milliseconds kLocalLook{20};
  // How long a time or idle warning stays over the caller's bottom line when no key comes (and
  // a page over the local console's).
  static constexpr std::chrono::seconds kWarningShownFor{4};
  // The local console's key for a chat with the caller: the split screen (chat_screen.h) until
  // Esc at the local console; the caller's session goes on where it was after it.
  static constexpr std::uint16_t kChatKey = 0x2E00;  // Alt-C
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
  // The next character: the keyboard buffer's, else the caller's next byte.
  std::optional<std::uint8_t> TakeCharacter() final;
  // The next character for the module's key reader: as TakeCharacter, but a caller's key
  // sequence comes in the form the module knows (KeystrokeForModule), once it has come whole; its
  // start is held until then, for the escape wait after its last byte at most.
  std::optional<std::uint8_t> TakeModuleCharacter();
  // True while the start of a caller's key sequence is held for its rest.
  bool HoldingCallerKey() const { return held_key_.has_value(); }
  // Counts the keys that a hook took; the session redraws its screen when it changes.
  std::uint64_t hook_calls() const final { return instances_.hook_calls() + hooks_cut_short_; }
  // The screen's rows in use in their colours, for the local terminal once the board has left
  // it (empty without a local console).
  std::string LastPage();
  // Sends each channel what changed on the screen model.
  void Render() final;
  // Forgets what the terminals show, so the next render draws everything.
  void InvalidateTerminal() final;
  // Adds what the session changed in the user record since the last save to the stored row,
  // and takes the row as stored back into the record (with what other nodes added meanwhile);
  // false (with a log line) when it failed, and the changes wait for the next save.
  bool SaveUser() final { return user_.Save(); }
  void AddTransfers(const UserTransfers& added) final { user_.AddTransfers(added); }
  bool TakeDownloadKilobytes(std::int64_t kilobytes, std::int64_t most) final {
    return user_.TakeKilobytes(kilobytes, most);
  }
  // Minutes of this session so far.
  std::int32_t SessionMinutes() const { return user_.SessionMinutes(); }
  // The user's time left today, in minutes (HostTimeLeft without a trace line).
  std::int16_t TimeLeft() const final { return user_.TimeLeft(); }
  std::int16_t SecurityLevel() const final { return user_.SecurityLevel(); }
  std::int32_t KilobytesDownloaded() const final { return user_.KilobytesDownloaded(); }
  void AddDownloadedKilobytes(std::int32_t kilobytes) final {
    user_.AddDownloadedKilobytes(kilobytes);
  }

  ScreenModel& screen() final { return screen_; }
  const BoardSettings& settings() const final { return setup_.settings; }
  UserStore* users() const final { return setup_.users; }
  const UserRow& user_row() const final { return user_.row(); }
  const std::filesystem::path& system_directory() const final { return setup_.system_directory; }
  LinuxFileSystem& files() final { return files_; }
  std::int16_t node_number() const final { return setup_.node_number; }
  // The terminal a program of a menu function runs on: the local console, else the caller's.
  NodeConsole& console() final { return local_ ? local_->channel.console() : caller_->console(); }
  // The caller's connection, for what the board itself says to the caller.
  NodeConsole* caller_console() final { return caller_ ? &caller_->console() : nullptr; }
  bool PageSysop(std::string_view line) final;
  void EndPage() final { page_.clear(); }
  std::uint64_t chats() const final { return chats_; }
  // The caller's connection as its way in gives it, for files to and from the caller.
  CallerConnection* caller_connection() final { return caller_connection_; }
  // Runs menu function `number` by the node's runner (0, refused, when it has none).
  int RunFunction(int number, std::string_view data) final {
    return setup_.menu_functions ? setup_.menu_functions(*this, number, data) : 0;
  }
  // True once a caller's time is up, or the caller was idle too long, on a node that limits them.
  bool TimeIsUp() const { return limits_ && CallerLimits::TimeIsUp(user_.TimeLeft()); }
  bool IdleTooLong() const { return limits_ && limits_->IdleTooLong(CallerLimits::Clock::now()); }
  const ActivityLog& log() const { return log_; }
  const std::string& shell() const final { return setup_.shell; }
  // Set to a signal number when a signal asked the session to stop; null when nothing can.
  const volatile std::sig_atomic_t* stop_flag() const final { return setup_.stop; }
  // Throws SessionStopped once a signal asked the session to stop, the caller hung up, the
  // caller's time is up (see NodeSetup), or (on a node without a caller) the local terminal did.
  void CheckStop() final;

  // ---- Host: the operations as a module on this node sees them (traced when a trace is kept).
  // A module's calls go to module_host() itself; these are for the board's own code and marked
  // cold, so that the compiler takes the node's own operations for the likely ones behind a
  // module's calls, and inlines them there.
  Host& module_host() { return *outer_; }
#define KESTOVAR_FORWARDED_OPERATION(Result, Name, Parameters, Arguments, ...) \
  [[gnu::cold]] Result Name Parameters override {                              \
    return outer_->Name Arguments;                                             \
  }
  KESTOVAR_HOST_OPERATIONS(KESTOVAR_FORWARDED_OPERATION)
#undef KESTOVAR_FORWARDED_OPERATION
  using pc::FileSystem::FindFirst;

  // ---- for the menu functions (node_view.h)
  void Show(std::string_view bytes) final {
    ansi_.Write(bytes);
    if (caller_ && !caller_held_) caller_->Print(bytes);  // a transfer owns a held line
    RenderIfDue();
  }
  void Log(std::string_view line) final;
  std::string ReadLine(int max_length, bool digits_only) final;
  std::uint8_t WaitCharacter() final;
  std::optional<std::uint8_t> WaitCharacterWithin(std::chrono::milliseconds wait) final;
  // Shows the screen and waits, handling keys meanwhile (HostDelay without a trace line).
  void Pause(std::chrono::milliseconds duration) final;
  // Renders at most about 30 times a second while long work goes on: the output operations call
  // it after each change, so all it costs them between frames is one relaxed load.
  void RenderIfDue() final {
    if (ticker_.due().load(std::memory_order_relaxed)) [[unlikely]] {
      RenderDueFrame();
    }
  }

  // ---- for the node's host operations (node_host.h)
  UserSession& user_session() {
    return user_;
  }
  // The system directory as the module gets it, ending in a separator.
  const std::string& sys_path() const {
    return sys_path_;
  }
  void InstallHook(KeyHook hook, void* context) {
    instances_.Install(hook, context);
  }
  // Reads an INI key through the parsed-once cache; a stop asked for meanwhile is seen here.
  void ReadIni(std::string_view path, std::string_view key, std::span<char> destination);
  // Stores a character in the keyboard buffer; false when it is full.
  bool PushKey(std::uint8_t character) {
    return keyboard_.Push(character);
  }
  // True when a character waits in the keyboard buffer or from the caller.
  bool CharacterWaiting() const {
    return !keyboard_.empty() || !module_bytes_.empty() || !caller_bytes_.empty();
  }
  // Sets the local console's window title (text without control bytes); none: nothing.
  void SetLocalTitle(std::string_view title);

 protected:
  void OnRunEnding(int result) override;

 private:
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
  void Chat();
  void ChatOnce();
  void ShowPage();
  void CheckCallerLimits();
  bool KeyReady() const;

  NodeSetup setup_;
  ActivityLog log_;
  LinuxFileSystem files_;
  IniFileCache ini_files_;  // KESTOVAR.INI parsed once, not once per key
  UserSession user_;
  ModuleInstances instances_;
  std::optional<ScreenChannel> caller_;
  CallerConnection* caller_connection_ = nullptr;
  std::deque<std::uint8_t> caller_bytes_;  // read from the caller, not yet taken
  std::deque<std::uint8_t> module_bytes_;  // a caller's key in the module's form, not yet taken
  // The start of a caller's key sequence held for the module: how many bytes, since when.
  struct HeldKey {
    std::size_t bytes;
    std::chrono::steady_clock::time_point since;
  };
  std::optional<HeldKey> held_key_;
  bool TranslateCallerKey();
  std::uint64_t caller_size_reports_ = 0;  // the caller's last size report taken
  std::optional<CallerLimits> limits_;
  bool warning_shown_ = false;  // a warning over the caller's screen, until the caller types
  std::chrono::steady_clock::time_point warning_at_{};  // or until it has been shown a while
  bool caller_held_ = false;                            // a transfer owns the caller's connection
  std::optional<LocalConsole> local_;
  std::string page_;         // the caller's page to the sysop while it stands
  bool page_due_ = false;    // to be shown on the local console at the next render
  bool page_shown_ = false;  // over the local console's bottom line since page_at_
  std::chrono::steady_clock::time_point page_at_{};
  bool chatting_ = false;
  std::uint64_t chats_ = 0;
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
