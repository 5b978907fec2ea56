// The host operations of a node, each recorded in the trace when one is kept.
#include <algorithm>
#include <cstdlib>
#include <type_traits>

#include "board/node/menu_functions.h"
#include "board/node/node.h"
#include "host/bytes.h"

namespace kestovar::board {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// An empty poll waits this long, so that the module's escape wait of 1000 polls spans a few
// tens of milliseconds: long enough for the rest of a cursor sequence to arrive.
constexpr auto kPollWait = microseconds(25);
// After this many empty polls in a row without an idle call, a poll waits for input as an idle
// call does, so that a module that polls without an idle routine does not spin.
constexpr int kBusyPolls = 2000;

JsonValue Int(long long value) {
  return JsonValue(value);
}

}  // namespace

template <typename Result>
Result Node::Traced(std::string_view operation, std::initializer_list<JsonValue> arguments,
                    Result result) {
  if (setup_.trace != nullptr) {
    if constexpr (std::is_same_v<Result, std::string>) {
      setup_.trace->Write(operation, arguments, JsonValue(result));
    } else if constexpr (std::is_same_v<Result, bool>) {
      setup_.trace->Write(operation, arguments, JsonValue(result));
    } else {
      setup_.trace->Write(operation, arguments, JsonValue(static_cast<long long>(result)));
    }
  }
  return result;
}

void Node::TracedVoid(std::string_view operation, std::initializer_list<JsonValue> arguments) {
  if (setup_.trace != nullptr) setup_.trace->Write(operation, arguments, JsonValue::Null());
}

// ---------------------------------------------------------------- screen output

void Node::PrintOutOfLine(std::string_view text) {
  TracedVoid("HostPrint", {JsonValue(text)});
  Show(text);
}

void Node::HostPutChar(int character) {
  TracedVoid("HostPutChar", {Int(character & 0xFF)});
  const char byte = static_cast<char>(character & 0xFF);
  Show(std::string_view(&byte, 1));
}

void Node::SetColorTraced(std::uint8_t attribute) {
  TracedVoid("HostSetColor", {Int(attribute)});
  screen_.SetColor(attribute);
}

void Node::GotoXYTraced(int column, int row) {
  TracedVoid("HostGotoXY", {Int(column), Int(row)});
  screen_.GotoXY(column, row);
  RenderIfDue();
}

void Node::HostClearEol() {
  TracedVoid("HostClearEol", {});
  screen_.ClearEol();
  RenderIfDue();
}

// ---------------------------------------------------------------- keyboard

int Node::HostWaitKeys(std::string_view accepted) {
  while (true) {
    const std::uint8_t c = WaitCharacter();
    if (accepted.find(static_cast<char>(c)) != std::string_view::npos) {
      return Traced("HostWaitKeys", {JsonValue(accepted)}, static_cast<int>(c));
    }
  }
}

// The keyboard buffer first, then whatever the console has; an empty poll waits a moment (see
// kPollWait) so that the module's escape wait, counted in polls, spans real time.
// One local key at most is handed to the hooks per poll, as a keyboard read per poll would.
std::uint8_t Node::HostPollKey() {
  const std::size_t handed_on = Pump(microseconds(0), 1);
  auto character = TakeCharacter();
  if (!character && handed_on == 0) {
    Render();
    Pump(empty_polls_ < kBusyPolls ? microseconds(kPollWait) : kLongestWait, 1);
    character = TakeCharacter();
  }
  empty_polls_ = character ? 0 : empty_polls_ + 1;
  return Traced("HostPollKey", {}, character.value_or(0));
}

void Node::HostInputMode(std::uint8_t mode) {
  TracedVoid("HostInputMode", {Int(mode)});
}

std::string Node::HostInput(int max_length, int mode) {
  Render();
  std::string line = ReadLine(max_length, mode == 3);
  return Traced("HostInput", {Int(max_length), Int(mode)}, std::move(line));
}

void Node::HostInstallHandler(int kind, KeyHook hook, void* context) {
  TracedVoid("HostInstallHandler", {Int(kind), JsonValue(hook.name)});
  if (kind != kLocalKeyboardHook || hook.call == nullptr) return;
  Module* owner = active_.empty() ? nullptr : active_.back();
  hooks_.push_back(InstalledHook{next_hook_id_++, hook, context, owner});
}

// ---------------------------------------------------------------- session data

std::span<std::uint8_t> Node::HostUser() {
  TracedVoid("HostUser", {});
  return user_record_;
}

std::span<std::uint8_t> Node::HostLimits() {
  TracedVoid("HostLimits", {});
  return limits_;
}

std::int16_t Node::HostLimitCount() {
  return Traced("HostLimitCount", {},
                static_cast<std::int16_t>(limits_.size() / limit_entry::kSize));
}

std::int16_t Node::HostNodeNumber() {
  return Traced("HostNodeNumber", {}, setup_.node_number);
}

std::string Node::HostSysPath() {
  return Traced("HostSysPath", {}, sys_path_);
}

std::span<std::uint8_t> Node::HostConfig() {
  TracedVoid("HostConfig", {});
  return host_config_;
}

// The level's daily minutes, less the minutes used (as the record holds them), less this
// session's minutes; a level the settings do not list has no minutes.
std::int16_t Node::TimeLeft() const {
  const auto* limits = setup_.settings.Find(GetInt16(user_record_, user_record::kSecurityLevel));
  const long long daily = limits != nullptr ? limits->daily_minutes : 0;
  const long long left = daily - GetInt32(user_record_, user_record::kTimeUsed) - SessionMinutes();
  return static_cast<std::int16_t>(std::clamp<long long>(left, INT16_MIN, INT16_MAX));
}

std::int16_t Node::HostTimeLeft() {
  return Traced("HostTimeLeft", {}, TimeLeft());
}

void Node::HostRefreshUser() {
  TracedVoid("HostRefreshUser", {});
  SaveUser();
}

// ---------------------------------------------------------------- services

int Node::HostMenuFunction(int number, std::string_view data) {
  TracedVoid("HostMenuFunction", {Int(number), JsonValue(data)});
  Render();
  const int result = RunMenuFunction(*this, number, data);
  if (setup_.trace != nullptr)
    setup_.trace->Write("HostMenuFunctionDone", {Int(number)}, Int(result));
  return result;
}

void Node::HostLog(int level, std::string_view line) {
  TracedVoid("HostLog", {Int(level), JsonValue(line)});
  log_.Write(line);
}

void Node::HostDelay(std::uint32_t milliseconds_to_wait) {
  TracedVoid("HostDelay", {Int(milliseconds_to_wait)});
  Pause(milliseconds(milliseconds_to_wait));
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

// A stop asked for during a compile is seen at the next key.
void Node::HostIniRead(std::string_view path, std::string_view key, std::span<char> destination) {
  CheckStop();
  const auto file = files_.Resolve(path);
  if (file) {
    ini_files_.Read(*file, key, destination);
  } else if (!destination.empty()) {
    destination[0] = '\0';
  }
  if (setup_.trace != nullptr) {
    const auto end = std::find(destination.begin(), destination.end(), '\0');
    const std::string value(destination.begin(), end);
    setup_.trace->Write(
        "HostIniRead",
        {JsonValue(path), JsonValue(key), Int(static_cast<long long>(destination.size()))},
        JsonValue(value));
  }
}

// ---------------------------------------------------------------- platform

bool Node::FileExists(std::string_view path) {
  return Traced("FileExists", {JsonValue(path)}, files_.FileExists(path));
}

std::unique_ptr<pc::DirSearch> Node::FindFirst(std::string_view pattern, std::uint8_t attributes,
                                               pc::EntryFields fields, pc::DirEntry& first) {
  auto search = files_.FindFirst(pattern, attributes, fields, first);
  if (setup_.trace != nullptr) {
    setup_.trace->Write("FindFirst", {JsonValue(pattern), Int(attributes)},
                        search ? JsonValue(first.name) : JsonValue::Null());
  }
  return search;
}

std::unique_ptr<pc::TextReader> Node::OpenTextRead(std::string_view path) {
  auto reader = files_.OpenTextRead(path);
  Traced("OpenTextRead", {JsonValue(path)}, reader != nullptr);
  return reader;
}

std::unique_ptr<pc::TextWriter> Node::OpenTextWrite(std::string_view path) {
  auto writer = files_.OpenTextWrite(path);
  Traced("OpenTextWrite", {JsonValue(path)}, writer != nullptr);
  return writer;
}

std::unique_ptr<pc::BinaryFile> Node::OpenBinary(std::string_view path, pc::BinaryMode mode) {
  auto file = files_.OpenBinary(path, mode);
  Traced("OpenBinary", {JsonValue(path), Int(static_cast<int>(mode))}, file != nullptr);
  return file;
}

bool Node::ReplaceFile(std::string_view path, std::span<const std::uint8_t> bytes) {
  return Traced("ReplaceFile", {JsonValue(path), Int(static_cast<long long>(bytes.size()))},
                files_.ReplaceFile(path, bytes));
}

// Every idle call rests on the console until input comes or the escape wait ends, and not at all
// while a key is there already. The key is handed on by the poll that follows.
void Node::IdleInterrupt(pc::IdleCall call) {
  TracedVoid("IdleInterrupt", {Int(static_cast<int>(call))});
  empty_polls_ = 0;
  Render();
  Pump(keyboard_.empty() ? microseconds(kLongestWait) : microseconds(0), 0);
}

bool Node::StoreKeystroke(std::uint8_t character) {
  return Traced("StoreKeystroke", {Int(character)}, keyboard_.Push(character));
}

std::uint16_t Node::Os2InstallCheck() {
  return Traced("Os2InstallCheck", {}, static_cast<std::uint16_t>(0x4010));
}

// The session title becomes the terminal's window title, without control bytes.
void Node::SetSessionTitle(std::string_view title) {
  TracedVoid("SetSessionTitle", {JsonValue(title)});
  std::string clean;
  for (const char c : title) {
    const auto byte = static_cast<unsigned char>(c);
    clean.push_back(byte >= 0x20 && byte < 0x7F ? c : '?');
  }
  console_.Write("\x1b]2;" + clean + "\x07");
}

bool Node::EnvironmentHas(std::string_view name) {
  const std::string key(name);
  return Traced("EnvironmentHas", {JsonValue(name)}, std::getenv(key.c_str()) != nullptr);
}

}  // namespace kestovar::board
