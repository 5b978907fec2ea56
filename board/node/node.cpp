#include "board/node/node.h"

#include <pthread.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>

#include "board/charset/quoted.h"
#include "board/charset/text.h"
#include "board/ini/ini_file.h"
#include "board/node/screen_snapshot.h"
#include "entry/entry.h"
#include "host/bytes.h"

namespace kestovar::board {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// During long work the terminal gets at most one frame in this time (about 30 a second).
constexpr auto kFrameInterval = milliseconds(33);
// A lone Escape from the terminal is the Escape key once nothing followed it for this long.
constexpr auto kEscapeTimeout = milliseconds(40);

constexpr std::string_view kOffWords[] = {"off", "OFF", "Off"};

}  // namespace

// Marks an instance's code as running for the lifetime of the guard.
class Node::ActiveGuard {
 public:
  ActiveGuard(Node& node, Module* module) : node_(node) { node_.active_.push_back(module); }
  ~ActiveGuard() {
    node_.active_.pop_back();
    node_.FreeUnloaded();
  }
  ActiveGuard(const ActiveGuard&) = delete;
  ActiveGuard& operator=(const ActiveGuard&) = delete;

 private:
  Node& node_;
};

Node::Node(NodeConsole& console, NodeSetup setup)
    : console_(console),
      setup_(std::move(setup)),
      log_(setup_.system_directory / kActivityLogFile, setup_.node_number),
      files_(setup_.settings.drives),
      renderer_(setup_.settings.cp437_terminal ? TerminalRenderer::Charset::kCp437
                                               : TerminalRenderer::Charset::kUtf8),
      user_(setup_.settings, setup_.users, setup_.user, log_),
      ticker_([this](std::stop_token stop) { RunFrameTicker(stop); }) {
  if (setup_.trace != nullptr) {
    tracing_.emplace(operations_, *setup_.trace);
    outer_ = &*tracing_;
  }
  TakeTerminalSize();
  sys_path_ = setup_.system_directory.string();
  if (sys_path_.empty() || sys_path_.back() != '/') sys_path_ += '/';
}

Node::~Node() = default;

// A frame interval after each frame taken, the ticker asks for the next one, then sleeps until a
// frame takes it. Signals are the node's thread's: a stop or a resize then wakes its key wait.
void Node::RunFrameTicker(std::stop_token stop) {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  std::unique_lock lock(ticker_mutex_);
  while (!stop.stop_requested()) {
    frame_taken_.wait(lock, stop, [this] { return !frame_due_.load(std::memory_order_relaxed); });
    frame_taken_.wait_for(lock, stop, kFrameInterval, [] { return false; });
    frame_due_.store(true, std::memory_order_relaxed);
  }
}

// ---------------------------------------------------------------- instances

int Node::RunModule(const std::vector<std::string>& words) {
  instances_.push_back(std::make_unique<Module>(*outer_));
  Module* module = instances_.back().get();
  std::vector<const char*> argv{"KESTOVAR"};
  for (const auto& word : words) argv.push_back(word.c_str());
  argv.push_back(nullptr);
  int result = 0;
  {
    ActiveGuard guard(*this, module);
    result = CatchRunEnding(
        [&] { ModuleMain(*module, static_cast<int>(words.size() + 1), argv.data()); },
        RunEnding::kOrdinary);
  }
  Render();
  if (result != RunEnding::kResident) Unload(module);
  if (!words.empty() &&
      std::find(std::begin(kOffWords), std::end(kOffWords), words[0]) != std::end(kOffWords)) {
    UnloadResidentInstances();
  }
  return result;
}

void Node::UnloadResidentInstances() {
  std::vector<Module*> all;
  for (const auto& instance : instances_) all.push_back(instance.get());
  for (Module* module : all) Unload(module);
}

void Node::Unload(Module* module) {
  std::erase_if(hooks_, [&](const InstalledHook& hook) { return hook.owner == module; });
  const auto it = std::find_if(instances_.begin(), instances_.end(),
                               [&](const auto& instance) { return instance.get() == module; });
  if (it == instances_.end()) return;
  unloaded_.push_back(std::move(*it));
  instances_.erase(it);
  FreeUnloaded();
}

bool Node::IsActive(const Module* module) const {
  return std::find(active_.begin(), active_.end(), module) != active_.end();
}

// An unloaded instance is freed once none of its code is running any more.
void Node::FreeUnloaded() {
  std::erase_if(unloaded_, [&](const auto& instance) { return !IsActive(instance.get()); });
}

// A run's end reaches the node itself only when its HostExit was called on the node, not by a
// module (whose host is outer_); the trace has it all the same.
void Node::OnRunEnding(int result) {
  if (tracing_) tracing_->RecordRunEnding(result);
}

void Node::InstallHook(KeyHook hook, void* context) {
  Module* owner = active_.empty() ? nullptr : active_.back();
  hooks_.push_back(InstalledHook{next_hook_id_++, hook, context, owner});
}

// ---------------------------------------------------------------- keys

void Node::CheckStop() const {
  if (setup_.stop != nullptr && *setup_.stop != 0) throw SessionStopped{};
  if (console_.AtEnd()) throw SessionStopped{};
}

// Moves the keys decoded so far into the type-ahead queue. Those that find it full are dropped,
// and the node never waits for room; the terminal beeps once a burst of dropped keys (a paste,
// a key held down), not once a key.
void Node::QueueTypedKeys() {
  bool dropped = false;
  while (const auto key = decoder_.Next()) {
    if (!typed_ahead_.Push(*key)) dropped = true;
  }
  if (!dropped) return;
  const auto now = Clock::now();
  if (!last_drop_ || now - *last_drop_ > kBurstGap) console_.Write("\a");
  last_drop_ = now;
}

std::size_t Node::Pump(microseconds timeout, std::size_t max_keys) {
  CheckStop();
  // A decoded key that can be handed on now means there is nothing to wait for; held bytes of a
  // sequence wait no longer than the escape wait has left.
  const bool key_ready = !keyboard_.full() && !typed_ahead_.empty();
  microseconds wait = key_ready ? microseconds(0) : std::min<microseconds>(timeout, kLongestWait);
  if (decoder_.PendingEscape()) {
    const auto left = std::chrono::ceil<microseconds>(escape_seen_ + kEscapeTimeout - Clock::now());
    wait = std::clamp(left, microseconds(0), wait);
  }
  if (console_.WaitReadable(wait)) {
    const std::string bytes = console_.ReadAvailable();
    if (!bytes.empty()) {
      // A terminal that takes PC bytes also types them: they reach the key decoder, which
      // reads UTF-8, as the characters they stand for.
      decoder_.Feed(setup_.settings.cp437_terminal ? Cp437ToUtf8(bytes) : bytes);
      escape_seen_ = Clock::now();
      QueueTypedKeys();
    }
  }
  if (decoder_.PendingEscape() && Clock::now() - escape_seen_ >= kEscapeTimeout) {
    decoder_.Flush();
    QueueTypedKeys();
  }
  std::size_t handed_on = 0;
  while (handed_on < max_keys && !keyboard_.full() && !typed_ahead_.empty()) {
    DeliverLocalKey(*typed_ahead_.Pop());
    ++handed_on;
  }
  return handed_on;
}

void Node::DeliverLocalKey(std::uint16_t key) {
  if (OfferToHooks(key)) return;
  if ((key & 0xFF) != 0) {
    keyboard_.Push(key);
  } else if (key == kSnapshotKey) {
    SaveSnapshot();
  } else if (unclaimed_.size() < KeyboardBuffer::kCapacity) {
    unclaimed_.push_back(key);
  }
}

bool Node::Installed(std::uint64_t id) const {
  return std::any_of(hooks_.begin(), hooks_.end(),
                     [&](const InstalledHook& hook) { return hook.id == id; });
}

// Offers a local key to the hooks in registration order. A hook may install or unload hooks
// while it runs (a nested run of the module), so the list is copied first and each hook is
// checked to be still installed when its turn comes. A run ending inside a hook ends that call.
bool Node::OfferToHooks(std::uint16_t key) {
  const std::vector<InstalledHook> hooks = hooks_;
  for (const auto& hook : hooks) {
    if (!Installed(hook.id)) continue;
    int taken = 0;
    const auto unclaimed_before = unclaimed_.size();
    {
      ActiveGuard guard(*this, hook.owner);
      std::uint16_t answer = 0;
      const int ending = CatchRunEnding([&] { answer = hook.hook.call(hook.context, key); }, 1);
      // A hook that ended its call with HostExit or HostStayResident has dealt with the key.
      taken = (ending != 1 || answer != 0) ? 1 : 0;
    }
    // Keys that nobody took while the hook ran (the sysop screen, say) were meant for it, not
    // for the local session once it is back.
    unclaimed_.resize(std::min(unclaimed_.size(), unclaimed_before));
    if (taken == 1) {
      ++hook_calls_;
      Render();
      return true;
    }
  }
  return false;
}

std::optional<std::uint16_t> Node::TakeUnclaimedKey() {
  if (unclaimed_.empty()) return std::nullopt;
  const auto key = unclaimed_.front();
  unclaimed_.pop_front();
  return key;
}

std::optional<std::uint8_t> Node::TakeCharacter() {
  const auto key = keyboard_.Pop();
  if (!key) return std::nullopt;
  return static_cast<std::uint8_t>(*key & 0xFF);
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

std::string Node::ReadLine(int max_length, bool digits_only) {
  std::string line;
  while (true) {
    const std::uint8_t c = WaitCharacter();
    if (c == '\r' || c == '\n') return line;
    if (c == '\b' || c == 0x7F) {
      if (!line.empty()) {
        line.pop_back();
        screen_.Write("\b \b");
      }
      continue;
    }
    const bool allowed = digits_only ? (c >= '0' && c <= '9') : (c >= 0x20 && c != 0x7F);
    if (allowed && static_cast<int>(line.size()) < max_length) {
      line.push_back(static_cast<char>(c));
      screen_.PutGlyph(c);
    }
  }
}

// Saves the screen as SNAPnnnn.ANS and says so where the module's screen is left alone: on the
// line below it when the terminal has one, else in the terminal's title.
void Node::SaveSnapshot() {
  const auto file = WriteSnapshot(screen_, setup_.system_directory);
  const std::string where = QuotedForTerminal(file ? file->string() : sys_path_);
  const std::string note =
      file ? "Screen saved as " + where : "Screen could not be saved in " + where;
  log_.Write(file ? "Screen written to " + file->string() : "Screen could not be written");
  Render();
  std::string shown = renderer_.BelowScreen(screen_, note);
  if (shown.empty()) shown = "\x1b]2;Kestovar: " + note + "\x07";
  console_.Write(shown);
}

// ---------------------------------------------------------------- rendering

// The console's size goes to the renderer, which draws everything anew (a resized terminal may
// have lost what it showed, or show more of the screen now).
void Node::TakeTerminalSize() {
  if (setup_.resized != nullptr) *setup_.resized = 0;
  const auto [columns, rows] = console_.Size();
  renderer_.Resize(columns, rows);
  rendered_version_ = ~std::uint64_t{0};
}

void Node::Render() {
  if (setup_.resized != nullptr && *setup_.resized != 0) TakeTerminalSize();
  if (screen_.version() == rendered_version_) return;
  const std::string frame = renderer_.Frame(screen_);
  if (!frame.empty()) console_.Write(frame);
  rendered_version_ = screen_.version();
}

// The frame the ticker asked for; the signal check goes with it, so that long work stops.
void Node::RenderDueFrame() {
  {
    std::lock_guard lock(ticker_mutex_);
    frame_due_.store(false, std::memory_order_relaxed);
  }
  frame_taken_.notify_one();
  CheckStop();
  Render();
}

void Node::InvalidateTerminal() {
  renderer_.Invalidate();
  rendered_version_ = ~std::uint64_t{0};
}

std::string Node::LastPage() {
  if (setup_.resized != nullptr && *setup_.resized != 0) TakeTerminalSize();
  return renderer_.LastPage(screen_);
}

void Node::Log(std::string_view line) {
  log_.Write(line);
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
