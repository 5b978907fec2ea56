#pragma once
// A host that records each operation a module calls on it, in call order, and has another host
// do the work. An operation that returns nothing is recorded when it is called, one that returns
// a value when it returns, with its result; operations that run inside another (a key's hook
// inside a poll, a nested run of the module inside a menu function) come in that order. A menu
// function is recorded when it is called, and again as HostMenuFunctionDone with its result
// when it returns. The end of a run is recorded as HostExit or HostStayResident.
#include "board/node/call_record.h"
#include "host/host.h"

namespace kestovar::board {

class TracingHost : public Host {
 public:
  // Both are kept by reference, and need not be complete until the first call.
  TracingHost(Host& inner, CallRecord& record) : inner_(inner), record_(record) {}

  // Records the end of a run that reached the inner host rather than this one.
  void RecordRunEnding(int result);

  void HostPrint(std::string_view text) override;
  void HostPutChar(int character) override;
  void HostSetColor(std::uint8_t attribute) override;
  void HostGotoXY(int column, int row) override;
  void HostClearEol() override;
  int HostWaitKeys(std::string_view accepted) override;
  std::uint8_t HostPollKey() override;
  void HostInputMode(std::uint8_t mode) override;
  std::string HostInput(int max_length, int mode) override;
  void HostInstallHandler(int kind, KeyHook hook, void* context) override;
  std::span<std::uint8_t> HostUser() override;
  std::span<std::uint8_t> HostLimits() override;
  std::int16_t HostLimitCount() override;
  std::int16_t HostNodeNumber() override;
  std::string HostSysPath() override;
  std::span<std::uint8_t> HostConfig() override;
  std::int16_t HostTimeLeft() override;
  void HostRefreshUser() override;
  int HostMenuFunction(int number, std::string_view data) override;
  void HostLog(int level, std::string_view line) override;
  void HostDelay(std::uint32_t milliseconds) override;
  void HostIniRead(std::string_view path, std::string_view key,
                   std::span<char> destination) override;

  bool FileExists(std::string_view path) override;
  using pc::FileSystem::FindFirst;
  std::unique_ptr<pc::DirSearch> FindFirst(std::string_view pattern, std::uint8_t attributes,
                                           pc::EntryFields fields, pc::DirEntry& first) override;
  std::unique_ptr<pc::TextReader> OpenTextRead(std::string_view path) override;
  std::unique_ptr<pc::TextWriter> OpenTextWrite(std::string_view path) override;
  std::unique_ptr<pc::BinaryFile> OpenBinary(std::string_view path, pc::BinaryMode mode) override;
  bool ReplaceFile(std::string_view path, std::span<const std::uint8_t> bytes) override;
  void IdleInterrupt(pc::IdleCall call) override;
  bool StoreKeystroke(std::uint8_t character) override;
  std::uint16_t Os2InstallCheck() override;
  void SetSessionTitle(std::string_view title) override;
  bool EnvironmentHas(std::string_view name) override;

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
