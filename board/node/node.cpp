#include "board/node/node.h"

#include <poll.h>

#include <algorithm>
#include <array>

#include "board/charset/quoted.h"
#include "board/chat/chat_screen.h"
#include "board/chat/teletype_chat.h"
#include "board/node/line_editor.h"
#include "board/node/screen_snapshot.h"
#include "board/node/terminal_keys.h"
#include "board/platform/kernel_time.h"

namespace kestovar::board {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr std::uint8_t kEscape = 0x1B;

bool PollsReadable(int fd) {
  pollfd watched{fd, POLLIN, 0};
  return poll(&watched, 1, 0) > 0;
}

// Counts a hook call on the stack for as long as it runs, however it ends.
class HookDepth {
 public:
  explicit HookDepth(int& depth) : depth_(depth) { ++depth_; }
  ~HookDepth() { --depth_; }
  HookDepth(const HookDepth&) = delete;
  HookDepth& operator=(const HookDepth&) = delete;

 private:
  int& depth_;
};

}  // namespace

Node::Node(NodeSetup setup)
    : setup_(std::move(setup)),
      log_(setup_.system_directory / kActivityLogFile, setup_.node_number),
      files_(setup_.settings.drives),
      user_(setup_.settings, setup_.users, setup_.user, log_) {
  if (setup_.trace != nullptr) {
    tracing_.emplace(operations_, *setup_.trace);
    outer_ = &*tracing_;
  }
  sys_path_ = setup_.system_directory.string();
  if (sys_path_.empty() || sys_path_.back() != '/') sys_path_ += '/';
}

Node::Node(NodeConsole& console, NodeSetup setup) : Node(std::move(setup)) {
  AttachLocal(console, setup_.settings.cp437_terminal ? ScreenChannel::Charset::kCp437
                                                      : ScreenChannel::Charset::kUtf8);
  if (setup_.resized != nullptr) *setup_.resized = 0;
}

Node::Node(CallerChannel caller, NodeSetup setup) : Node(std::move(setup)) {
  caller_.emplace(*caller.connection,
                  ChannelTerminal{caller.charset, caller.dialect, caller.teletype});
  caller_connection_ = caller.caller_connection;
  if (setup_.limit_caller) limits_.emplace(setup_.caller_idle, CallerLimits::Clock::now());
}

Node::~Node() = default;

// ---------------------------------------------------------------- channels

void Node::AttachLocal(NodeConsole& console, ScreenChannel::Charset charset) {
  local_.emplace(LocalConsole{ScreenChannel(console, charset),
                              LocalKeys(charset == ScreenChannel::Charset::kCp437),
                              console.size_reports()});
  page_due_ = !page_.empty();
}

bool Node::DetachLocal() {
  if (!caller_) return false;
  if (!local_) return true;
  NodeConsole& console = local_->channel.console();
  local_.reset();
  if (hook_depth_ > 0) local_left_in_hook_ = true;
  if (attach_point_ != nullptr) attach_point_->Detached(console);
  return true;
}

void Node::HoldCaller(bool held) {
  caller_held_ = held;
  if (held || !caller_) return;
  caller_->Invalidate();
  if (limits_) limits_->Heard(CallerLimits::Clock::now());
}

// ---------------------------------------------------------------- instances

int Node::RunModule(const std::vector<std::string>& words) {
  const int result = instances_.Run(*outer_, words);
  Render();
  return result;
}

// A run's end reaches the node itself only when its HostExit was called on the node, not by a
// module (whose host is outer_); the trace has it all the same.
void Node::OnRunEnding(int result) {
  if (tracing_) tracing_->RecordRunEnding(result);
}

// ---------------------------------------------------------------- keys

void Node::CheckStop() {
  if (setup_.stop != nullptr && *setup_.stop != 0) throw SessionStopped{};
  if (caller_ && caller_->console().AtEnd()) throw SessionStopped{};
  if (limits_ && !caller_held_) CheckCallerLimits();
  if (local_ && local_->channel.console().AtEnd()) {
    // A sysop's terminal that goes away leaves the caller on line.
    if (!DetachLocal()) throw SessionStopped{};
  }
  // Nobody but the caller is left at what a hook opened for the sysop (the sysop screen): it
  // ends, back to the caller's own session.
  if (local_left_in_hook_) throw LocalConsoleLeft{};
}

// A warning goes over the caller's bottom line, the screen's own state saved around it; the
// caller's screen is drawn anew once the caller types, or once the warning has been read
// (kWarningShownFor, at the next render).
void Node::CheckCallerLimits() {
  const auto now = CallerLimits::Clock::now();
  const auto time_left = user_.TimeLeft();
  if (CallerLimits::TimeIsUp(time_left) || limits_->IdleTooLong(now)) throw SessionStopped{};
  if (const auto warning = limits_->DueWarning(now, time_left)) {
    caller_->Warn(screen_, *warning);
    warning_shown_ = true;
    warning_at_ = std::chrono::steady_clock::now();
  }
}

// A key can be handed on now: a decoded local key with room for it, or a caller's byte.
bool Node::KeyReady() const {
  // The start of a caller's key held for its rest is nothing to hand on yet.
  const bool only_held = held_key_ && held_key_->bytes == caller_bytes_.size();
  return (local_ && !keyboard_.full() && !local_->keys.empty()) || !module_bytes_.empty() ||
         (!caller_bytes_.empty() && !only_held);
}

void Node::ReadLocal(microseconds wait) {
  if (local_->channel.console().WaitReadable(local_->keys.CutWait(wait))) TakeLocalBytes();
  local_->keys.FlushLoneEscape(local_->channel.console());
}

void Node::TakeLocalBytes() {
  auto& console = local_->channel.console();
  const std::string bytes = console.ReadAvailable();
  if (!bytes.empty()) local_->keys.Feed(bytes, console);
}

void Node::ReadCaller(microseconds wait) {
  if (caller_bytes_.size() < kCallerBytes && caller_->console().WaitReadable(wait)) {
    TakeCallerBytes();
  }
}

// The caller's bytes are kept as they came, for the module to read one by one.
void Node::TakeCallerBytes() {
  const std::string bytes = caller_->console().ReadAvailable();
  caller_bytes_.insert(caller_bytes_.end(), bytes.begin(), bytes.end());
  if (limits_ && !bytes.empty()) {
    limits_->Heard(CallerLimits::Clock::now());
    if (warning_shown_) caller_->Invalidate();
    warning_shown_ = false;
  }
}

// One wait on the caller's connection, the local console and the attach point together, so
// that the node sleeps until any of them has something; false (nothing waited) when a channel
// has no descriptor to wait on.
bool Node::WaitOnDescriptors(microseconds wait) {
  const int caller_fd = caller_ ? caller_->console().ReadableFd() : -1;
  const int local_fd = local_ ? local_->channel.console().ReadableFd() : -1;
  if ((caller_ && caller_fd < 0) || (local_ && local_fd < 0)) return false;
  std::array<pollfd, 3> watched{};
  std::size_t count = 0;
  const auto watch = [&](bool wanted, int fd) {
    if (!wanted) return watched.size();
    watched[count] = pollfd{fd, POLLIN, 0};
    return count++;
  };
  const std::size_t caller_at = watch(caller_ && caller_bytes_.size() < kCallerBytes, caller_fd);
  const std::size_t local_at = watch(local_.has_value(), local_fd);
  const std::size_t attach_at =
      watch(attach_point_ != nullptr, attach_point_ ? attach_point_->ReadableFd() : -1);
  const bool at_end =
      (caller_ && caller_->console().AtEnd()) || (local_ && local_->channel.console().AtEnd());
  const timespec timeout = AsTimespec(at_end   ? microseconds(0)
                                      : local_ ? local_->keys.CutWait(wait)
                                               : wait);
  if (ppoll(watched.data(), count, &timeout, nullptr) <= 0) {
    for (auto& entry : watched) entry.revents = 0;
  }
  const auto ready = [&](std::size_t at) { return at < count && watched[at].revents != 0; };
  if (ready(caller_at)) TakeCallerBytes();
  if (local_) {
    if (ready(local_at)) TakeLocalBytes();
    local_->keys.FlushLoneEscape(local_->channel.console());
  }
  if (ready(attach_at)) attach_point_->OnReadable(*this);
  return true;
}

// For consoles without a descriptor (scripted ones): each channel in turn.
void Node::WaitInSlices(microseconds wait) {
  if (caller_ && local_) {
    ReadLocal(microseconds(0));
    ReadCaller(local_->keys.CutWait(std::min<microseconds>(wait, kLocalLook)));
    ReadLocal(microseconds(0));
  } else if (caller_) {
    ReadCaller(wait);
  } else if (local_) {
    ReadLocal(wait);
  }
  LookAtAttachPoint();
}

void Node::LookAtAttachPoint() {
  if (attach_point_ != nullptr && PollsReadable(attach_point_->ReadableFd())) {
    attach_point_->OnReadable(*this);
  }
}

std::size_t Node::Pump(microseconds timeout, std::size_t max_keys) {
  CheckStop();
  // A key that can be handed on now means there is nothing to wait for.
  const microseconds wait =
      KeyReady() ? microseconds(0) : std::min<microseconds>(timeout, kLongestWait);
  if (!WaitOnDescriptors(wait)) WaitInSlices(wait);
  std::size_t handed_on = 0;
  while (local_ && handed_on < max_keys && !keyboard_.full() && !local_->keys.empty()) {
    DeliverLocalKey(*local_->keys.Next());
    ++handed_on;
  }
  return handed_on;
}

void Node::DeliverLocalKey(std::uint16_t key) {
  // Keys that nobody took while a hook ran (the sysop screen, say) were meant for it, not for
  // the local session once it is back.
  const auto unclaimed_before = unclaimed_.size();
  bool taken = false;
  try {
    const HookDepth depth(hook_depth_);
    taken = instances_.Offer(
        key, [&] { unclaimed_.resize(std::min(unclaimed_.size(), unclaimed_before)); });
  } catch (const LocalConsoleLeft&) {
    if (hook_depth_ > 0) throw;  // a hook around this one ends too
    local_left_in_hook_ = false;
    ++hooks_cut_short_;
    Render();
    return;
  }
  if (taken) {
    Render();
  } else if ((key & 0xFF) != 0) {
    keyboard_.Push(key);
  } else if (key == kSnapshotKey) {
    SaveSnapshot();
  } else if (key == kChatKey && caller_ && !caller_held_ && !chatting_) {
    Chat();
  } else if (unclaimed_.size() < KeyboardBuffer::kCapacity) {
    unclaimed_.push_back(key);
  }
}

// The chat runs where the key came, inside whatever the caller's session was waiting in; the
// screen it went over is put back after it. Nothing else reads the keys meanwhile: the module's
// hot keys wait.
void Node::Chat() {
  const ScreenModel saved = screen_;
  chatting_ = true;
  ++chats_;
  page_.clear();
  log_.Write("The sysop began a chat with the caller");
  if (setup_.chat_changed) setup_.chat_changed(true);
  const auto end = [&] {
    chatting_ = false;
    log_.Write("The chat ended");
    if (setup_.chat_changed) setup_.chat_changed(false);
    screen_ = saved;
    InvalidateTerminal();
  };
  try {
    ChatOnce();
  } catch (...) {
    end();
    throw;
  }
  if (caller_->teletype()) caller_->Print(TeletypeChat::kClosing);
  end();
  Render();
}

void Node::ChatOnce() {
  ChatScreen chat(screen_, user_.row().name, setup_.node_number);
  constexpr std::uint16_t kEscapeKey = 0x011B;
  // A caller without ANSI sees no screen: it is sent what each side types, as printed lines.
  std::optional<TeletypeChat> plain;
  if (caller_->teletype()) {
    plain.emplace(user_.row().name);
    caller_->Print(TeletypeChat::kOpening);
  }
  const auto echo = [&](const std::string& text) {
    if (!text.empty()) caller_->Print(text);
  };
  while (true) {
    Render();
    if (!WaitOnDescriptors(kLongestWait)) WaitInSlices(kLongestWait);
    CheckStop();
    if (!local_) return;  // the sysop's terminal went: the caller's session goes on
    for (; !caller_bytes_.empty(); caller_bytes_.pop_front()) {
      chat.CallerTyped(caller_bytes_.front());
      if (plain) echo(plain->CallerTyped(caller_bytes_.front()));
    }
    while (local_ && !local_->keys.empty()) {
      const std::uint16_t key = *local_->keys.Next();
      if (key == kEscapeKey) return;
      if ((key & 0xFF) == 0) continue;
      chat.SysopTyped(static_cast<std::uint8_t>(key & 0xFF));
      if (plain) echo(plain->SysopTyped(static_cast<std::uint8_t>(key & 0xFF)));
    }
  }
}

bool Node::PageSysop(std::string_view line) {
  page_ = line;
  page_due_ = true;
  Render();
  return local_.has_value();
}

// The page goes over the local console's bottom line with a bell, as a warning goes over the
// caller's, and the line is put back a while later.
void Node::ShowPage() {
  page_due_ = false;
  local_->channel.Warn(screen_, page_);
  page_shown_ = true;
  page_at_ = Clock::now();
}

std::optional<std::uint16_t> Node::TakeUnclaimedKey() {
  if (unclaimed_.empty()) return std::nullopt;
  const auto key = unclaimed_.front();
  unclaimed_.pop_front();
  return key;
}

std::optional<std::uint8_t> Node::TakeCharacter() {
  if (const auto key = keyboard_.Pop()) return static_cast<std::uint8_t>(*key & 0xFF);
  std::deque<std::uint8_t>& from = module_bytes_.empty() ? caller_bytes_ : module_bytes_;
  if (from.empty()) return std::nullopt;
  const std::uint8_t byte = from.front();
  from.pop_front();
  held_key_.reset();
  return byte;
}

std::optional<std::uint8_t> Node::TakeModuleCharacter() {
  if (const auto key = keyboard_.Pop()) return static_cast<std::uint8_t>(*key & 0xFF);
  // A key of no form leaves nothing for the module: the next one is translated too, never read
  // raw (the digit of ESC [ 6 ~ would be a key of its own).
  while (module_bytes_.empty() && !caller_bytes_.empty() && caller_bytes_.front() == kEscape) {
    if (!TranslateCallerKey()) return std::nullopt;
  }
  return TakeCharacter();
}

// The caller's key sequence at the front of its bytes, into the module's form; false while its
// start is held for the rest.
bool Node::TranslateCallerKey() {
  const auto now = Clock::now();
  const ModuleKeystroke key = KeystrokeForModule(caller_bytes_);
  if (key.length == 0) {
    if (!held_key_ || held_key_->bytes != caller_bytes_.size()) {
      held_key_ = HeldKey{caller_bytes_.size(), now};
    }
    if (now - held_key_->since < kEscapeWait) return false;
    // Nothing more came: ESC alone is the Escape key, an unfinished sequence no key.
    held_key_.reset();
    if (caller_bytes_.size() == 1) module_bytes_.push_back(kEscape);
    caller_bytes_.clear();
    return true;
  }
  held_key_.reset();
  caller_bytes_.erase(caller_bytes_.begin(),
                      caller_bytes_.begin() + static_cast<std::ptrdiff_t>(key.length));
  module_bytes_.insert(module_bytes_.end(), key.form.begin(), key.form.end());
  return true;
}

std::uint8_t Node::WaitCharacter() {
  while (true) {
    Pump(microseconds(0));
    if (const auto character = TakeCharacter()) return *character;
    Render();
    Pump(kLongestWait);
    if (const auto character = TakeCharacter()) return *character;
  }
}

std::optional<std::uint8_t> Node::WaitCharacterWithin(std::chrono::milliseconds wait) {
  const auto end = std::chrono::steady_clock::now() + wait;
  while (true) {
    Pump(microseconds(0));
    if (const auto character = TakeCharacter()) return character;
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return std::nullopt;
    Render();
    Pump(std::chrono::duration_cast<microseconds>(end - now));
  }
}

std::string Node::ReadLine(int max_length, bool digits_only) {
  return EditLine([this](std::string_view echo) { Show(echo); }, max_length, digits_only,
                  [this] { return WaitCharacter(); },
                  [this](std::chrono::milliseconds wait) { return WaitCharacterWithin(wait); });
}

// Saves the screen as SNAPnnnn.ANS and says so on the local console, where the module's screen
// is left alone: on the line below it when the terminal has one, else in the terminal's title.
void Node::SaveSnapshot() {
  const auto file = WriteSnapshot(screen_, setup_.system_directory);
  const std::string where = QuotedForTerminal(file ? file->string() : sys_path_);
  const std::string note =
      file ? "Screen saved as " + where : "Screen could not be saved in " + where;
  log_.Write(file ? "Screen written to " + file->string() : "Screen could not be written");
  Render();
  if (local_) local_->channel.Note(screen_, note);
}

// ---------------------------------------------------------------- rendering

// A terminal that changed its size gets everything drawn anew.
void Node::TakeTerminalSizes() {
  if (setup_.resized != nullptr) *setup_.resized = 0;
  if (caller_) caller_->TakeSize();
  if (local_) local_->channel.TakeSize();
}

void Node::Render() {
  if (setup_.resized != nullptr && *setup_.resized != 0) TakeTerminalSizes();
  if (caller_ && caller_->console().size_reports() != caller_size_reports_) {
    caller_size_reports_ = caller_->console().size_reports();
    caller_->TakeSize();
  }
  if (local_ && local_->channel.console().size_reports() != local_->size_reports) {
    local_->size_reports = local_->channel.console().size_reports();
    local_->channel.TakeSize();
  }
  if (warning_shown_ && caller_ && !caller_held_ &&
      std::chrono::steady_clock::now() - warning_at_ >= kWarningShownFor) {
    caller_->Invalidate();
    warning_shown_ = false;
  }
  if (page_shown_ && local_ && Clock::now() - page_at_ >= kWarningShownFor) {
    local_->channel.Invalidate();
    page_shown_ = false;
  }
  if (caller_ && !caller_held_) caller_->Render(screen_);
  if (local_) local_->channel.Render(screen_);
  if (local_ && page_due_ && !page_.empty()) ShowPage();
}

// The frame the ticker asked for; the stop check goes with it, so that long work stops.
void Node::RenderDueFrame() {
  ticker_.Take();
  CheckStop();
  Render();
}

void Node::InvalidateTerminal() {
  if (caller_) caller_->Invalidate();
  if (local_) local_->channel.Invalidate();
}

std::string Node::LastPage() {
  if (setup_.resized != nullptr && *setup_.resized != 0) TakeTerminalSizes();
  return local_ ? local_->channel.LastPage(screen_) : std::string();
}

void Node::Log(std::string_view line) {
  log_.Write(line);
}

void Node::ReadIni(std::string_view path, std::string_view key, std::span<char> destination) {
  CheckStop();
  const auto file = files_.Resolve(path);
  if (file) {
    ini_files_.Read(*file, key, destination);
  } else if (!destination.empty()) {
    destination[0] = '\0';
  }
}

void Node::SetLocalTitle(std::string_view title) {
  if (local_) local_->channel.console().Write("\x1b]2;" + std::string(title) + "\x07");
}

void Node::Pause(milliseconds duration) {
  Render();
  const auto deadline = Clock::now() + duration;
  while (true) {
    const auto now = Clock::now();
    if (now >= deadline) break;
    Pump(std::chrono::duration_cast<microseconds>(deadline - now));
  }
}

}  // namespace kestovar::board
