#include "board/trace/tracing_host.h"

#include <algorithm>

namespace kestovar::board {
namespace {

using V = TraceValue;

V Int(long long number) {
  return V::Number(number);
}

std::string_view IdleName(pc::IdleCall call) {
  switch (call) {
    case pc::IdleCall::kInt28:
      return "int 28h";
    case pc::IdleCall::kInt2F_1680:
      return "int 2Fh AX=1680h";
    case pc::IdleCall::kInt38_0703:
      return "int 38h AX=0703h";
    case pc::IdleCall::kIntF4:
      return "int F4h";
    case pc::IdleCall::kInt15_101A:
      return "int 15h AX=101Ah";
    case pc::IdleCall::kInt15_1000:
      return "int 15h AX=1000h";
    case pc::IdleCall::kInt15_1025:
      return "int 15h AX=1025h";
  }
  return "?";
}

std::string_view ModeName(pc::BinaryMode mode) {
  switch (mode) {
    case pc::BinaryMode::kRead:
      return "rb";
    case pc::BinaryMode::kUpdate:
      return "r+b";
    case pc::BinaryMode::kCreate:
      return "w+b";
    case pc::BinaryMode::kCreateExclusive:
      return "create-exclusive";
  }
  return "?";
}

}  // namespace

// ---------------------------------------------------------------- screen output

void TracingHost::HostPrint(std::string_view text) {
  Add("HostPrint", {V::Text(text)}, V::Void());
  inner_.HostPrint(text);
}

void TracingHost::HostPutChar(int character) {
  Add("HostPutChar", {V::Char(character)}, V::Void());
  inner_.HostPutChar(character);
}

void TracingHost::HostSetColor(std::uint8_t attribute) {
  Add("HostSetColor", {V::Byte(attribute)}, V::Void());
  inner_.HostSetColor(attribute);
}

void TracingHost::HostGotoXY(int column, int row) {
  Add("HostGotoXY", {Int(column), Int(row)}, V::Void());
  inner_.HostGotoXY(column, row);
}

void TracingHost::HostClearEol() {
  Add("HostClearEol", {}, V::Void());
  inner_.HostClearEol();
}

// ---------------------------------------------------------------- keyboard

int TracingHost::HostWaitKeys(std::string_view accepted) {
  const int key = inner_.HostWaitKeys(accepted);
  Add("HostWaitKeys", {V::Text(accepted)}, V::Byte(static_cast<unsigned>(key)));
  return key;
}

std::uint8_t TracingHost::HostPollKey() {
  const std::uint8_t character = inner_.HostPollKey();
  Add("HostPollKey", {}, V::Key(character));
  return character;
}

void TracingHost::HostInputMode(std::uint8_t mode) {
  Add("HostInputMode", {Int(mode)}, V::Void());
  inner_.HostInputMode(mode);
}

std::string TracingHost::HostInput(int max_length, int mode) {
  std::string line = inner_.HostInput(max_length, mode);
  Add("HostInput", {Int(max_length), Int(mode)}, V::Text(line));
  return line;
}

void TracingHost::HostInstallHandler(int kind, KeyHook hook, void* context) {
  Add("HostInstallHandler", {Int(kind), V::Name(hook.name)}, V::Void());
  inner_.HostInstallHandler(kind, hook, context);
}

// ---------------------------------------------------------------- session data

std::span<std::uint8_t> TracingHost::HostUser() {
  Add("HostUser", {}, V::Void());
  return inner_.HostUser();
}

std::span<std::uint8_t> TracingHost::HostLimits() {
  Add("HostLimits", {}, V::Void());
  return inner_.HostLimits();
}

std::int16_t TracingHost::HostLimitCount() {
  const std::int16_t count = inner_.HostLimitCount();
  Add("HostLimitCount", {}, Int(count));
  return count;
}

std::int16_t TracingHost::HostNodeNumber() {
  const std::int16_t number = inner_.HostNodeNumber();
  Add("HostNodeNumber", {}, Int(number));
  return number;
}

std::string TracingHost::HostSysPath() {
  std::string path = inner_.HostSysPath();
  Add("HostSysPath", {}, V::Path(path));
  return path;
}

std::span<std::uint8_t> TracingHost::HostConfig() {
  Add("HostConfig", {}, V::Void());
  return inner_.HostConfig();
}

std::int16_t TracingHost::HostTimeLeft() {
  const std::int16_t left = inner_.HostTimeLeft();
  Add("HostTimeLeft", {}, Int(left));
  return left;
}

void TracingHost::HostRefreshUser() {
  Add("HostRefreshUser", {}, V::Void());
  inner_.HostRefreshUser();
}

// ---------------------------------------------------------------- board services

int TracingHost::HostMenuFunction(int number, std::string_view data) {
  Add("HostMenuFunction", {Int(number), V::Text(data)}, V::Void());
  const int result = inner_.HostMenuFunction(number, data);
  Add("HostMenuFunctionDone", {Int(number)}, Int(result));
  return result;
}

void TracingHost::HostLog(int level, std::string_view line) {
  Add("HostLog", {Int(level), V::Text(line)}, V::Void());
  inner_.HostLog(level, line);
}

void TracingHost::HostDelay(std::uint32_t milliseconds) {
  Add("HostDelay", {Int(milliseconds)}, V::Void());
  inner_.HostDelay(milliseconds);
}

void TracingHost::HostIniRead(std::string_view path, std::string_view key,
                              std::span<char> destination) {
  inner_.HostIniRead(path, key, destination);
  const auto end = std::find(destination.begin(), destination.end(), '\0');
  const std::string_view value(destination.data(),
                               static_cast<std::size_t>(end - destination.begin()));
  Add("HostIniRead", {V::Path(path), V::Text(key), Int(static_cast<long long>(destination.size()))},
      V::Text(value));
}

void TracingHost::OnRunEnding(int result) {
  RecordRunEnding(result);
}

void TracingHost::RecordRunEnding(int result) {
  Add(result == RunEnding::kResident ? "HostStayResident" : "HostExit", {}, V::Void());
}

// ---------------------------------------------------------------- platform

bool TracingHost::FileExists(std::string_view path) {
  const bool exists = inner_.FileExists(path);
  Add("FileExists", {V::Path(path)}, V::Bool(exists));
  return exists;
}

std::unique_ptr<pc::DirSearch> TracingHost::FindFirst(std::string_view pattern,
                                                      std::uint8_t attributes,
                                                      pc::EntryFields fields, pc::DirEntry& first) {
  auto search = inner_.FindFirst(pattern, attributes, fields, first);
  Add("FindFirst", {V::Path(pattern), V::Byte(attributes)},
      search ? V::Text(first.name) : V::None());
  return search;
}

std::unique_ptr<pc::TextReader> TracingHost::OpenTextRead(std::string_view path) {
  auto reader = inner_.OpenTextRead(path);
  Add("OpenTextRead", {V::Path(path)}, V::Bool(reader != nullptr));
  return reader;
}

std::unique_ptr<pc::TextWriter> TracingHost::OpenTextWrite(std::string_view path) {
  auto writer = inner_.OpenTextWrite(path);
  Add("OpenTextWrite", {V::Path(path)}, V::Bool(writer != nullptr));
  return writer;
}

std::unique_ptr<pc::BinaryFile> TracingHost::OpenBinary(std::string_view path,
                                                        pc::BinaryMode mode) {
  auto file = inner_.OpenBinary(path, mode);
  Add("OpenBinary", {V::Path(path), V::Named(static_cast<int>(mode), ModeName(mode))},
      V::Bool(file != nullptr));
  return file;
}

bool TracingHost::ReplaceFile(std::string_view path, std::span<const std::uint8_t> bytes) {
  const bool done = inner_.ReplaceFile(path, bytes);
  Add("ReplaceFile", {V::Path(path), Int(static_cast<long long>(bytes.size()))}, V::Bool(done));
  return done;
}

void TracingHost::IdleInterrupt(pc::IdleCall call) {
  Add("IdleInterrupt", {V::Named(static_cast<int>(call), IdleName(call))}, V::Void());
  inner_.IdleInterrupt(call);
}

bool TracingHost::StoreKeystroke(std::uint8_t character) {
  const bool stored = inner_.StoreKeystroke(character);
  Add("StoreKeystroke", {V::Byte(character)}, V::Bool(stored));
  return stored;
}

std::uint16_t TracingHost::Os2InstallCheck() {
  const std::uint16_t ax = inner_.Os2InstallCheck();
  Add("Os2InstallCheck", {}, V::Word(ax));
  return ax;
}

void TracingHost::SetSessionTitle(std::string_view title) {
  Add("SetSessionTitle", {V::Text(title)}, V::Void());
  inner_.SetSessionTitle(title);
}

bool TracingHost::EnvironmentHas(std::string_view name) {
  const bool has = inner_.EnvironmentHas(name);
  Add("EnvironmentHas", {V::Text(name)}, V::Bool(has));
  return has;
}

}  // namespace kestovar::board
