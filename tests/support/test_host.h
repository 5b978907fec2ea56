#pragma once
// The recording test host: a fresh host for each test, with an 80 x 25 screen model, a 16-entry
// keyboard buffer, scripted remote characters and local keys delivered at chosen polls, answers
// for line input, the user record and limit table as bytes, a temporary system directory, and a
// record of every host operation in call order, one readable line per call. The record is the
// board's tracing wrapper (TracingHost) around the scripted host, with lines made to be read.
//
//   TestHost host;
//   Module module(host);
//   host.Remote("\x1b[A");
//   EXPECT_EQ(ReadKey(module), key::kUp);
//   EXPECT_THAT(host.calls(), Contains("HostPollKey() -> 0x1B"));
#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "board/ini/ini_cache.h"
#include "board/keyboard/keyboard_buffer.h"
#include "board/platform/linux_file_system.h"
#include "board/screen/screen_model.h"
#include "board/trace/tracing_host.h"
#include "host/host.h"
#include "module/module.h"
#include "tests/support/quiet_host.h"

namespace kestovar::testing {

// Thrown when the module waits for input that the script will never give.
class ScriptExhausted : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TestHost : public board::TracingHost {
 public:
  // After this many empty polls with nothing left in the script, HostPollKey throws.
  static constexpr int kStuckPolls = 200000;

  // Node 1 of 4, user level 10 with 100 minutes used and 50 kilobytes downloaded, one limit
  // entry (level 10, 1000 kilobytes), 60 minutes left, upload directory "C:\UPLOAD\".
  TestHost();
  ~TestHost() override;
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  // ---- the system directory (a fresh temporary directory; HostSysPath ends in '/')
  const std::filesystem::path& SysDir() const { return sys_dir_; }
  // Writes a file relative to the system directory; returns its full path.
  std::filesystem::path WriteFile(std::string_view name, std::string_view bytes);
  std::string ReadFile(std::string_view name) const;
  bool Exists(std::string_view name) const;
  // Sets a file's last-write time, in local time.
  void SetFileTime(std::string_view name, int year, int month, int day, int hour, int minute,
                   int second);

  // ---- scripted input (one script, delivered in the order it was written: add entries in poll
  // order, since a later entry never overtakes an earlier one)
  // Remote characters, available from the at_poll-th call of HostPollKey on (0: at once).
  void Remote(std::string_view bytes, int at_poll = 0);
  // A local key pressed at the at_poll-th poll: offered to the installed hooks in registration
  // order; a key no hook takes that carries a character goes to the keyboard buffer.
  void Local(std::uint16_t bios_code, int at_poll = 0);
  // Answers for HostInput, in order; HostInput gives "" when none is left.
  // (HostWaitKeys takes the next accepted key from the keyboard buffer and the remote script,
  // dropping others; when the script has none left it returns the first accepted key.)
  void Lines(std::initializer_list<std::string> lines);
  // Presses a local key now (as the host's keyboard handling would, outside any poll). A run
  // ending inside a hook ends that hook call only. Returns true when a hook took the key.
  bool PressLocalKey(std::uint16_t bios_code);
  int polls() const { return polls_; }
  board::KeyboardBuffer& keyboard() { return keyboard_; }

  // ---- what the module did
  const std::vector<std::string>& calls() const { return readable_.lines_; }
  std::string CallLog() const;  // every line, joined with '\n'
  // The lines of one operation, e.g. CallsTo("HostMenuFunction").
  std::vector<std::string> CallsTo(std::string_view operation) const;
  void ClearCalls() { readable_.lines_.clear(); }
  // Benchmarks turn the record (and Printed()) off; the screen model and the rest go on working.
  void set_recording(bool on) { readable_.set_on(on); }
  // Every byte printed through HostPrint and HostPutChar, in order.
  const std::string& Printed() const { return printed_; }
  board::ScreenModel& screen() { return screen_; }
  std::vector<std::string> HookNames() const;
  const std::vector<std::string>& log_lines() const { return log_lines_; }

  // ---- behaviour and host variables, as tests set them
  std::function<int(int number, std::string_view data)> on_menu_function;  // default: returns 1
  std::array<std::uint8_t, 0x400> user{};
  std::vector<std::uint8_t> limits;  // 28 bytes per entry
  std::int16_t limit_count = 1;
  std::array<std::uint8_t, 0x200> host_config{};
  std::int16_t node_number = 1;
  std::int16_t time_left = 60;
  std::uint16_t os2_ax = 0x4010;  // unchanged AX: no OS/2
  std::set<std::string, std::less<>> environment;
  std::string sys_path;  // HostSysPath; set to SysDir() + "/" by the constructor

  // A path as the record shows it: the system directory written as "<sys>/".
  std::string Shown(std::string_view path) const;

 private:
  // The record: one readable line per call, such as HostSetColor(0x1F) or
  // FileExists("<sys>/X.ANS") -> 1. Reads of the host variables are left out.
  class ReadableRecord : public board::CallRecord {
   public:
    explicit ReadableRecord(const TestHost& host) : host_(host) {}
    void Add(std::string_view operation, board::TraceArguments arguments,
             const board::TraceValue& result) override;
    std::string Shown(const board::TraceValue& value) const;

    const TestHost& host_;
    std::vector<std::string> lines_;
  };
  // The scripted host's own work, with nothing recorded (what is not here does nothing).
  class Operations final : public QuietHost {
   public:
    explicit Operations(TestHost& host) : host_(host) {}
    void HostPrint(std::string_view text) override;
    void HostPutChar(int character) override;
    void HostSetColor(std::uint8_t attribute) override;
    void HostGotoXY(int column, int row) override;
    void HostClearEol() override;
    int HostWaitKeys(std::string_view accepted) override;
    std::uint8_t HostPollKey() override;
    std::string HostInput(int max_length, int mode) override;
    void HostInstallHandler(int kind, KeyHook hook, void* context) override;
    std::span<std::uint8_t> HostUser() override { return host_.user; }
    std::span<std::uint8_t> HostLimits() override { return host_.limits; }
    std::int16_t HostLimitCount() override { return host_.limit_count; }
    std::int16_t HostNodeNumber() override { return host_.node_number; }
    std::string HostSysPath() override { return host_.sys_path; }
    std::span<std::uint8_t> HostConfig() override { return host_.host_config; }
    std::int16_t HostTimeLeft() override { return host_.time_left; }
    int HostMenuFunction(int number, std::string_view data) override;
    void HostLog(int level, std::string_view line) override;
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
    bool StoreKeystroke(std::uint8_t character) override;
    std::uint16_t Os2InstallCheck() override { return host_.os2_ax; }
    bool EnvironmentHas(std::string_view name) override;

   private:
    TestHost& host_;
  };

  struct Scripted {
    int at_poll;
    bool local;
    std::uint16_t code;
  };
  struct InstalledHook {
    KeyHook hook;
    void* context;
  };
  void Record(std::string line);
  bool recording() const { return readable_.on(); }
  void DeliverDueLocalKeys();
  bool OfferToHooks(std::uint16_t bios_code);

  std::filesystem::path sys_dir_;
  board::LinuxFileSystem files_;
  board::IniFileCache ini_files_;
  board::ScreenModel screen_;
  board::KeyboardBuffer keyboard_;
  std::deque<Scripted> script_;
  std::deque<std::string> lines_;
  std::vector<InstalledHook> hooks_;
  std::vector<std::string> log_lines_;
  std::string printed_;
  int polls_ = 0;
  int empty_polls_ = 0;
  ReadableRecord readable_{*this};
  Operations operations_{*this};
};

// Runs the module's entry with the argument elements 1, 2, ... (element 0 is "KESTOVAR") and
// returns the run's result: 0 for the ordinary end, -1 for the resident end.
int RunModule(Module& module, std::initializer_list<const char*> elements);

// The text of a C-style escaped byte string, as the record shows it: "\n", "\f", "\x01".
std::string Escaped(std::string_view bytes);

}  // namespace kestovar::testing
