#pragma once
// A host that records each operation a module calls on it, in call order, and has another host
// do the work. An operation that returns nothing is recorded when it is called, one that returns
// a value when it returns, with its result; operations that run inside another (a key's hook
// inside a poll, a nested run of the module inside a menu function) come in that order. A menu
// function is recorded when it is called, and again as HostMenuFunctionDone with its result
// when it returns. The end of a run is recorded as HostExit or HostStayResident.
#include "board/trace/call_record.h"
#include "host/host.h"

namespace kestovar::board {

// Its operations are marked cold: a trace is for finding out, and the compiler may then take
// the node's own operations for the likely ones behind a module's calls, and inline them there.
class TracingHost : public Host {
 public:
  // Both are kept by reference, and need not be complete until the first call.
  TracingHost(Host& inner, CallRecord& record) : inner_(inner), record_(record) {}

  // Records the end of a run that reached the inner host rather than this one.
  void RecordRunEnding(int result);

  [[gnu::cold]] void HostPrint(std::string_view text) override;
  [[gnu::cold]] void HostPutChar(int character) override;
  [[gnu::cold]] void HostSetColor(std::uint8_t attribute) override;
  [[gnu::cold]] void HostGotoXY(int column, int row) override;
  [[gnu::cold]] void HostClearEol() override;
  [[gnu::cold]] int HostWaitKeys(std::string_view accepted) override;
  [[gnu::cold]] std::uint8_t HostPollKey() override;
  [[gnu::cold]] void HostInputMode(std::uint8_t mode) override;
  [[gnu::cold]] std::string HostInput(int max_length, int mode) override;
  [[gnu::cold]] void HostInstallHandler(int kind, KeyHook hook, void* context) override;
  [[gnu::cold]] std::span<std::uint8_t> HostUser() override;
  [[gnu::cold]] std::span<std::uint8_t> HostLimits() override;
  [[gnu::cold]] std::int16_t HostLimitCount() override;
  [[gnu::cold]] std::int16_t HostNodeNumber() override;
  [[gnu::cold]] std::string HostSysPath() override;
  [[gnu::cold]] std::span<std::uint8_t> HostConfig() override;
  [[gnu::cold]] std::int16_t HostTimeLeft() override;
  [[gnu::cold]] void HostRefreshUser() override;
  [[gnu::cold]] int HostMenuFunction(int number, std::string_view data) override;
  [[gnu::cold]] void HostLog(int level, std::string_view line) override;
  [[gnu::cold]] void HostDelay(std::uint32_t milliseconds) override;
  [[gnu::cold]] void HostIniRead(std::string_view path, std::string_view key,
                                 std::span<char> destination) override;

  [[gnu::cold]] bool FileExists(std::string_view path) override;
  using pc::FileSystem::FindFirst;
  [[gnu::cold]] std::unique_ptr<pc::DirSearch> FindFirst(std::string_view pattern,
                                                         std::uint8_t attributes,
                                                         pc::EntryFields fields,
                                                         pc::DirEntry& first) override;
  [[gnu::cold]] std::unique_ptr<pc::TextReader> OpenTextRead(std::string_view path) override;
  [[gnu::cold]] std::unique_ptr<pc::TextWriter> OpenTextWrite(std::string_view path) override;
  [[gnu::cold]] std::unique_ptr<pc::BinaryFile> OpenBinary(std::string_view path,
                                                           pc::BinaryMode mode) override;
  [[gnu::cold]] bool ReplaceFile(std::string_view path,
                                 std::span<const std::uint8_t> bytes) override;
  [[gnu::cold]] void IdleInterrupt(pc::IdleCall call) override;
  [[gnu::cold]] bool StoreKeystroke(std::uint8_t character) override;
  [[gnu::cold]] std::uint16_t Os2InstallCheck() override;
  [[gnu::cold]] void SetSessionTitle(std::string_view title) override;
  [[gnu::cold]] bool EnvironmentHas(std::string_view name) override;

 protected:
  void OnRunEnding(int result) override;

 private:
  void Add(std::string_view operation, TraceArguments arguments, const TraceValue& result) {
    if (record_.on()) record_.Add(operation, arguments, result);
  }

  Host& inner_;
  CallRecord& record_;
};

}  // namespace kestovar::board
