#include "tests/support/test_host.h"

#include "tests/support/file_time.h"

#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

#include "board/ini/ini_file.h"
#include "entry/entry.h"
#include "host/bytes.h"

namespace kestovar::testing {

namespace {

std::filesystem::path MakeTempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kestovar-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temp dir");
  return pattern;
}

std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

std::string Quoted(std::string_view bytes) {
  return "\"" + Escaped(bytes) + "\"";
}

const char* IdleName(pc::IdleCall call) {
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

const char* ModeName(pc::BinaryMode mode) {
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

std::string Escaped(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    switch (byte) {
      case '\n':
        text += "\\n";
        break;
      case '\r':
        text += "\\r";
        break;
      case '\f':
        text += "\\f";
        break;
      case '\t':
        text += "\\t";
        break;
      case '"':
        text += "\\\"";
        break;
      case '\\':
        text += "\\\\";
        break;
      default:
        if (byte < 0x20 || byte >= 0x7F) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02X", byte);
          text += hex;
        } else {
          text.push_back(c);
        }
    }
  }
  return text;
}

TestHost::TestHost() : sys_dir_(MakeTempDir()) {
  sys_path = sys_dir_.string() + "/";
  PutInt16(user, user_record::kSecurityLevel, 10);
  PutInt32(user, user_record::kTimeUsed, 100);
  PutInt32(user, user_record::kKilobytesDownloaded, 50);
  limits.assign(limit_entry::kSize, 0);
  PutInt16(limits, limit_entry::kLevel, 10);
  PutInt16(limits, limit_entry::kKilobyteLimit, 1000);
  const std::string upload = "C:\\UPLOAD\\";
  std::copy(upload.begin(), upload.end(), host_config.begin() + host_config::kUploadDirectory);
  PutInt16(host_config, host_config::kNodeCount, 4);
}

TestHost::~TestHost() {
  std::error_code ignored;
  std::filesystem::remove_all(sys_dir_, ignored);
}

std::filesystem::path TestHost::WriteFile(std::string_view name, std::string_view bytes) {
  const auto path = sys_dir_ / name;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::string TestHost::ReadFile(std::string_view name) const {
  std::ifstream in(sys_dir_ / name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool TestHost::Exists(std::string_view name) const {
  return std::filesystem::exists(sys_dir_ / name);
}

void TestHost::SetFileTime(std::string_view name, int year, int month, int day, int hour,
                           int minute, int second) {
  if (!SetLocalWriteTime(sys_dir_ / name, year, month, day, hour, minute, second)) {
    throw std::runtime_error("cannot set the time of " + std::string(name));
  }
}

void TestHost::Remote(std::string_view bytes, int at_poll) {
  for (const char byte : bytes) {
    script_.push_back({at_poll, false, static_cast<std::uint8_t>(byte)});
  }
}

void TestHost::Local(std::uint16_t bios_code, int at_poll) {
  script_.push_back({at_poll, true, bios_code});
}

void TestHost::Lines(std::initializer_list<std::string> lines) {
  lines_.insert(lines_.end(), lines.begin(), lines.end());
}

bool TestHost::OfferToHooks(std::uint16_t bios_code) {
  if (recording_) Record("LocalKey(" + Hex(bios_code, 4) + ")");
  for (std::size_t i = 0; i < hooks_.size(); ++i) {
    const InstalledHook hook = hooks_[i];  // a hook may install further hooks
    int taken = 0;
    // A run ending inside a hook call ends that call only; the key counts as taken.
    const int ended =
        CatchRunEnding([&] { taken = hook.hook.call(hook.context, bios_code); }, /*otherwise=*/2);
    if (ended != 2) {
      if (recording_)
        Record("HookEnded(" + std::string(hook.hook.name) + ", " + std::to_string(ended) + ")");
      return true;
    }
    if (taken != 0) return true;
  }
  return false;
}

bool TestHost::PressLocalKey(std::uint16_t bios_code) {
  if (OfferToHooks(bios_code)) return true;
  if ((bios_code & 0xFF) != 0) keyboard_.Push(bios_code);
  return false;
}

void TestHost::DeliverDueLocalKeys() {
  // Local keys due at this poll are offered in script order, up to the first remote byte.
  while (!script_.empty() && script_.front().local && script_.front().at_poll <= polls_) {
    const std::uint16_t code = script_.front().code;
    script_.pop_front();
    PressLocalKey(code);
  }
}

void TestHost::Record(std::string line) {
  if (recording_) calls_.push_back(std::move(line));
}

std::string TestHost::CallLog() const {
  std::string log;
  for (const auto& line : calls_) log += line + "\n";
  return log;
}

std::vector<std::string> TestHost::CallsTo(std::string_view operation) const {
  std::vector<std::string> lines;
  for (const auto& line : calls_) {
    if (line.size() > operation.size() && line.compare(0, operation.size(), operation) == 0 &&
        line[operation.size()] == '(') {
      lines.push_back(line);
    }
  }
  return lines;
}

std::vector<std::string> TestHost::HookNames() const {
  std::vector<std::string> names;
  for (const auto& hook : hooks_) names.emplace_back(hook.hook.name);
  return names;
}

std::string TestHost::Shown(std::string_view path) const {
  if (path.substr(0, sys_path.size()) == sys_path) {
    return "<sys>/" + std::string(path.substr(sys_path.size()));
  }
  return std::string(path);
}

// ---- screen output

void TestHost::HostPrint(std::string_view text) {
  if (recording_) Record("HostPrint(" + Quoted(text) + ")");
  if (recording_) printed_.append(text);
  screen_.Write(text);
}

void TestHost::HostPutChar(int character) {
  const auto byte = static_cast<std::uint8_t>(character & 0xFF);
  if (recording_) Record("HostPutChar(" + Quoted(std::string(1, static_cast<char>(byte))) + ")");
  if (recording_) printed_.push_back(static_cast<char>(byte));
  screen_.Write(byte);
}

void TestHost::HostSetColor(std::uint8_t attribute) {
  if (recording_) Record("HostSetColor(" + Hex(attribute, 2) + ")");
  screen_.SetColor(attribute);
}

void TestHost::HostGotoXY(int column, int row) {
  if (recording_) Record("HostGotoXY(" + std::to_string(column) + ", " + std::to_string(row) + ")");
  screen_.GotoXY(column, row);
}

void TestHost::HostClearEol() {
  if (recording_) Record("HostClearEol()");
  screen_.ClearEol();
}

// ---- keyboard

std::uint8_t TestHost::HostPollKey() {
  ++polls_;
  DeliverDueLocalKeys();
  std::uint8_t character = 0;
  if (auto key = keyboard_.Pop()) {
    character = static_cast<std::uint8_t>(*key & 0xFF);
  } else if (!script_.empty() && !script_.front().local && script_.front().at_poll <= polls_) {
    character = static_cast<std::uint8_t>(script_.front().code);
    script_.pop_front();
  }
  if (character != 0) {
    empty_polls_ = 0;
    if (recording_) Record("HostPollKey() -> " + Hex(character, 2));
    return character;
  }
  if (recording_) Record("HostPollKey() -> 0");
  if (script_.empty() && ++empty_polls_ > kStuckPolls) {
    throw ScriptExhausted("the module waits for a key the script never gives");
  }
  return 0;
}

int TestHost::HostWaitKeys(std::string_view accepted) {
  int key = 0;
  while (key == 0) {
    DeliverDueLocalKeys();
    int next = 0;
    if (auto buffered = keyboard_.Pop()) {
      next = *buffered & 0xFF;
    } else if (!script_.empty() && !script_.front().local) {
      next = script_.front().code;
      script_.pop_front();
    } else if (!script_.empty()) {
      polls_ = std::max(polls_, script_.front().at_poll);  // time passes until the local key
      continue;
    } else {
      next = accepted.empty() ? '\r' : static_cast<unsigned char>(accepted.front());
    }
    if (accepted.find(static_cast<char>(next)) != std::string_view::npos) key = next;
  }
  if (recording_)
    Record("HostWaitKeys(" + Quoted(accepted) + ") -> " + Hex(static_cast<unsigned>(key), 2));
  return key;
}

void TestHost::HostInputMode(std::uint8_t mode) {
  if (recording_) Record("HostInputMode(" + std::to_string(mode) + ")");
}

std::string TestHost::HostInput(int max_length, int mode) {
  std::string line;
  if (!lines_.empty()) {
    line = lines_.front();
    lines_.pop_front();
  }
  if (max_length >= 0 && line.size() > static_cast<std::size_t>(max_length)) {
    line.resize(static_cast<std::size_t>(max_length));
  }
  if (recording_)
    Record("HostInput(" + std::to_string(max_length) + ", " + std::to_string(mode) + ") -> " +
           Quoted(line));
  screen_.Write(line);
  return line;
}

void TestHost::HostInstallHandler(int kind, KeyHook hook, void* context) {
  if (recording_)
    Record("HostInstallHandler(" + std::to_string(kind) + ", " + std::string(hook.name) + ")");
  hooks_.push_back({hook, context});
}

// ---- session data

std::int16_t TestHost::HostTimeLeft() {
  if (recording_) Record("HostTimeLeft() -> " + std::to_string(time_left));
  return time_left;
}

void TestHost::HostRefreshUser() {
  if (recording_) Record("HostRefreshUser()");
}

// ---- board services

int TestHost::HostMenuFunction(int number, std::string_view data) {
  if (recording_) Record("HostMenuFunction(" + std::to_string(number) + ", " + Quoted(data) + ")");
  return on_menu_function ? on_menu_function(number, data) : 1;
}

void TestHost::HostLog(int level, std::string_view line) {
  if (recording_) Record("HostLog(" + std::to_string(level) + ", " + Quoted(line) + ")");
  log_lines_.emplace_back(line);
}

void TestHost::HostDelay(std::uint32_t milliseconds) {
  if (recording_) Record("HostDelay(" + std::to_string(milliseconds) + ")");
}

void TestHost::HostIniRead(std::string_view path, std::string_view key,
                           std::span<char> destination) {
  const auto file = files_.Resolve(path);
  if (file) {
    ini_files_.Read(*file, key, destination);
  } else if (!destination.empty()) {
    destination[0] = '\0';
  }
  const std::string_view value(
      destination.data(),
      destination.empty() ? 0 : ::strnlen(destination.data(), destination.size()));
  if (recording_)
    Record("HostIniRead(" + Quoted(Shown(path)) + ", " + Quoted(key) + ", " +
           std::to_string(destination.size()) + ") -> " + Quoted(value));
}

void TestHost::OnRunEnding(int result) {
  if (recording_) Record(result == RunEnding::kResident ? "HostStayResident()" : "HostExit()");
}

// ---- platform: files through the Linux file system, the rest recorded

bool TestHost::FileExists(std::string_view path) {
  const bool exists = files_.FileExists(path);
  if (recording_) Record("FileExists(" + Quoted(Shown(path)) + ") -> " + (exists ? "1" : "0"));
  return exists;
}

std::unique_ptr<pc::DirSearch> TestHost::FindFirst(std::string_view pattern,
                                                   std::uint8_t attributes, pc::EntryFields fields,
                                                   pc::DirEntry& first) {
  auto search = files_.FindFirst(pattern, attributes, fields, first);
  if (recording_)
    Record("FindFirst(" + Quoted(Shown(pattern)) + ", " + Hex(attributes, 2) + ") -> " +
           (search ? Quoted(first.name) : std::string("none")));
  return search;
}

std::unique_ptr<pc::TextReader> TestHost::OpenTextRead(std::string_view path) {
  auto file = files_.OpenTextRead(path);
  if (recording_) Record("OpenTextRead(" + Quoted(Shown(path)) + ") -> " + (file ? "1" : "0"));
  return file;
}

std::unique_ptr<pc::TextWriter> TestHost::OpenTextWrite(std::string_view path) {
  auto file = files_.OpenTextWrite(path);
  if (recording_) Record("OpenTextWrite(" + Quoted(Shown(path)) + ") -> " + (file ? "1" : "0"));
  return file;
}

std::unique_ptr<pc::BinaryFile> TestHost::OpenBinary(std::string_view path, pc::BinaryMode mode) {
  auto file = files_.OpenBinary(path, mode);
  if (recording_)
    Record("OpenBinary(" + Quoted(Shown(path)) + ", " + ModeName(mode) + ") -> " +
           (file ? "1" : "0"));
  return file;
}

bool TestHost::ReplaceFile(std::string_view path, std::span<const std::uint8_t> bytes) {
  const bool done = files_.ReplaceFile(path, bytes);
  if (recording_)
    Record("ReplaceFile(" + Quoted(Shown(path)) + ", " + std::to_string(bytes.size()) + ") -> " +
           (done ? "1" : "0"));
  return done;
}

void TestHost::IdleInterrupt(pc::IdleCall call) {
  if (recording_) Record(std::string("IdleInterrupt(") + IdleName(call) + ")");
}

bool TestHost::StoreKeystroke(std::uint8_t character) {
  const bool stored = keyboard_.Push(character);
  if (recording_) Record("StoreKeystroke(" + Hex(character, 2) + ") -> " + (stored ? "1" : "0"));
  return stored;
}

std::uint16_t TestHost::Os2InstallCheck() {
  if (recording_) Record("Os2InstallCheck() -> " + Hex(os2_ax, 4));
  return os2_ax;
}

void TestHost::SetSessionTitle(std::string_view title) {
  if (recording_) Record("SetSessionTitle(" + Quoted(title) + ")");
}

bool TestHost::EnvironmentHas(std::string_view name) {
  const bool has = environment.find(name) != environment.end();
  if (recording_) Record("EnvironmentHas(" + Quoted(name) + ") -> " + (has ? "1" : "0"));
  return has;
}

int RunModule(Module& module, std::initializer_list<const char*> elements) {
  std::vector<const char*> argv{"KESTOVAR"};
  argv.insert(argv.end(), elements.begin(), elements.end());
  return CatchRunEnding([&] { ModuleMain(module, static_cast<int>(argv.size()), argv.data()); },
                        /*otherwise=*/RunEnding::kOrdinary);
}

}  // namespace kestovar::testing
