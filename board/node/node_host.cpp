// The host operations of a node: what a module's calls do on it.
#include "board/node/node_host.h"

#include <algorithm>
#include <cstdlib>

#include "board/charset/text.h"
#include "board/node/node.h"
#include "host/bytes.h"

namespace kestovar::board {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// An empty poll waits this long, so that the module's escape wait of 1000 polls spans a few
// tens of milliseconds: long enough for the rest of a cursor sequence to arrive.
constexpr auto kPollWait = microseconds(25);
// After this many empty polls in a row without an idle call, a poll waits for input as an idle
// call does, so that a module that polls without an idle routine does not spin.
constexpr int kBusyPolls = 2000;

}  // namespace

// ---------------------------------------------------------------- screen output

void NodeHost::PrintOutOfLine(std::string_view text) {
  node_.Show(text);
}

void NodeHost::RenderDueFrame() {
  node_.RenderIfDue();
}

void NodeHost::HostPutChar(int character) {
  const char byte = static_cast<char>(character & 0xFF);
  node_.Show(std::string_view(&byte, 1));
}

void NodeHost::HostClearEol() {
  screen_.ClearEol();
  RenderIfDue();
}

// ---------------------------------------------------------------- keyboard

int NodeHost::HostWaitKeys(std::string_view accepted) {
  while (true) {
    const std::uint8_t c = node_.WaitCharacter();
    if (accepted.find(static_cast<char>(c)) != std::string_view::npos) return c;
  }
}

// The keyboard buffer first, then whatever the console has; an empty poll waits a moment (see
// kPollWait) so that the module's escape wait, counted in polls, spans real time.
// One local key at most is handed to the hooks per poll, as a keyboard read per poll would.
std::uint8_t NodeHost::HostPollKey() {
  const std::size_t handed_on = node_.Pump(microseconds(0), 1);
  auto character = node_.TakeModuleCharacter();
  if (!character && handed_on == 0) {
    node_.Render();
    // The start of a caller's key held for its rest is let go at the end of the escape wait.
    const bool short_wait = empty_polls_ < kBusyPolls || node_.HoldingCallerKey();
    node_.Pump(short_wait ? microseconds(kPollWait) : Node::kLongestWait, 1);
    character = node_.TakeModuleCharacter();
  }
  empty_polls_ = character ? 0 : empty_polls_ + 1;
  return character.value_or(0);
}

void NodeHost::HostInputMode(std::uint8_t /*mode*/) {}

std::string NodeHost::HostInput(int max_length, int mode) {
  node_.Render();
  return node_.ReadLine(max_length, mode == 3);
}

void NodeHost::HostInstallHandler(int kind, KeyHook hook, void* context) {
  if (kind != kLocalKeyboardHook || hook.call == nullptr) return;
  node_.InstallHook(hook, context);
}

// ---------------------------------------------------------------- session data

std::span<std::uint8_t> NodeHost::HostUser() {
  return node_.user_session().record();
}

std::span<std::uint8_t> NodeHost::HostLimits() {
  return node_.user_session().limits();
}

std::int16_t NodeHost::HostLimitCount() {
  return static_cast<std::int16_t>(node_.user_session().limits().size() / limit_entry::kSize);
}

std::int16_t NodeHost::HostNodeNumber() {
  return node_.node_number();
}

std::string NodeHost::HostSysPath() {
  return node_.sys_path();
}

std::span<std::uint8_t> NodeHost::HostConfig() {
  return node_.user_session().host_config();
}

std::int16_t NodeHost::HostTimeLeft() {
  return node_.TimeLeft();
}

// What the module changed in the user's counters is the sysop's adjustment: logged with its
// amounts ("The sysop gave Ann 15 minutes and 100 KB").
void NodeHost::HostRefreshUser() {
  const auto [minutes, kilobytes] = node_.user_session().GivenSinceSave();
  node_.SaveUser();
  const std::string name = Cp437ToUtf8(node_.user_row().name);
  std::string line = "The sysop";
  const char* last_verb = nullptr;
  const auto add = [&](std::int64_t amount, std::string_view unit) {
    if (amount == 0) return;
    const char* verb = amount > 0 ? "gave" : "took";
    const bool first = last_verb == nullptr;
    if (!first) line += " and";
    if (first || std::string_view(verb) != last_verb) line += std::string(" ") + verb;
    if (first && amount > 0) line += " " + name;
    line += " " + std::to_string(std::llabs(amount));
    line += unit;
    if (first && amount < 0) line += " from " + name;
    last_verb = verb;
  };
  add(minutes, std::llabs(minutes) == 1 ? " minute" : " minutes");
  add(kilobytes, " KB");
  if (last_verb != nullptr) node_.Log(line);
}

// ---------------------------------------------------------------- services

int NodeHost::HostMenuFunction(int number, std::string_view data) {
  node_.Render();
  return node_.RunFunction(number, data);
}

void NodeHost::HostLog(int /*level*/, std::string_view line) {
  node_.Log(line);
}

void NodeHost::HostDelay(std::uint32_t milliseconds_to_wait) {
  node_.Pause(milliseconds(milliseconds_to_wait));
}

// A stop asked for during a compile is seen at the next key.
void NodeHost::HostIniRead(std::string_view path, std::string_view key,
                           std::span<char> destination) {
  node_.ReadIni(path, key, destination);
}

// ---------------------------------------------------------------- platform

bool NodeHost::FileExists(std::string_view path) {
  return node_.files().FileExists(path);
}

std::unique_ptr<pc::DirSearch> NodeHost::FindFirst(std::string_view pattern,
                                                   std::uint8_t attributes, pc::EntryFields fields,
                                                   pc::DirEntry& first) {
  return node_.files().FindFirst(pattern, attributes, fields, first);
}

std::unique_ptr<pc::TextReader> NodeHost::OpenTextRead(std::string_view path) {
  return node_.files().OpenTextRead(path);
}

std::unique_ptr<pc::TextWriter> NodeHost::OpenTextWrite(std::string_view path) {
  return node_.files().OpenTextWrite(path);
}

std::unique_ptr<pc::BinaryFile> NodeHost::OpenBinary(std::string_view path, pc::BinaryMode mode) {
  return node_.files().OpenBinary(path, mode);
}

bool NodeHost::ReplaceFile(std::string_view path, std::span<const std::uint8_t> bytes) {
  return node_.files().ReplaceFile(path, bytes);
}

// Every idle call rests on the console until input comes or the escape wait ends, and not at all
// while a key is there already. The key is handed on by the poll that follows.
void NodeHost::IdleInterrupt(pc::IdleCall /*call*/) {
  empty_polls_ = 0;
  node_.Render();
  const bool waiting = !node_.CharacterWaiting();
  node_.Pump(waiting ? microseconds(Node::kLongestWait) : microseconds(0), 0);
}

bool NodeHost::StoreKeystroke(std::uint8_t character) {
  return node_.PushKey(character);
}

std::uint16_t NodeHost::Os2InstallCheck() {
  return 0x4010;
}

// The session title becomes the terminal's window title, without control bytes.
void NodeHost::SetSessionTitle(std::string_view title) {
  std::string clean;
  for (const char c : title) {
    const auto byte = static_cast<unsigned char>(c);
    clean.push_back(byte >= 0x20 && byte < 0x7F ? c : '?');
  }
  node_.SetLocalTitle(clean);
}

bool NodeHost::EnvironmentHas(std::string_view name) {
  const std::string key(name);
  return std::getenv(key.c_str()) != nullptr;
}

}  // namespace kestovar::board
