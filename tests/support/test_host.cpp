/*
 * Runs a module against a caller made of a script, a private directory and a screen in memory, and
 * writes down the calls it makes. Tests queue remote bytes, local keys and input lines first; the
 * nested Operations then serve the module from them, with the count of polls as the clock that
 * decides when a key is due. Local keys pass the installed hooks before they reach the keyboard
 * buffer, while remote bytes go straight to the module. ReadableRecord turns traced calls into
 * lines of text, which CallLog and CallsTo give back.
 */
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
  // mkdtemp fills in the X's in place, so the pattern must be a writable string, and that same
  // string is the result.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temp dir");
  return pattern;
}

std::string Hex(unsigned value, int digits) {
  char text[16];
  // The width is a minimum, filled with zeros: Hex(5, 2) gives "0x05".
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

std::string Quoted(std::string_view bytes) {
  return "\"" + Escaped(bytes) + "\"";
}

}  // namespace

// Makes bytes printable without ambiguity: quotes and backslashes are escaped too, so a backslash
// followed by "n" in the input cannot be confused with a line feed.
std::string Escaped(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    // Without the cast, a byte from 0x80 up could be negative where char is signed and print as a
    // long run of F digits.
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

TestHost::TestHost() : TracingHost(operations_, readable_), sys_dir_(MakeTempDir()) {
  // The closing slash lets a file name be appended directly, and Shown strips it together with the
  // directory.
  sys_path = sys_dir_.string() + "/";
  PutInt16(user, user_record::kSecurityLevel, 10);
  PutInt32(user, user_record::kTimeUsed, 100);
  PutInt32(user, user_record::kKilobytesDownloaded, 50);
  limits.assign(limit_entry::kSize, 0);
  // The one limit entry has the same level as the user above, 10, so the two belong together; a
  // test that changes one may need to change the other.
  PutInt16(limits, limit_entry::kLevel, 10);
  PutInt16(limits, limit_entry::kKilobyteLimit, 1000);
  const std::string upload = "C:\\UPLOAD\\";
  std::copy(upload.begin(), upload.end(), host_config.begin() + host_config::kUploadDirectory);
  PutInt16(host_config, host_config::kNodeCount, 4);
}

TestHost::~TestHost() {
  std::error_code ignored;
  // The overload with an error code is used because an exception must not leave a destructor.
  std::filesystem::remove_all(sys_dir_, ignored);
}

std::filesystem::path TestHost::WriteFile(std::string_view name, std::string_view bytes) {
  auto path = sys_dir_ / name;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // The stream is closed, and so flushed, when the function returns; the caller can read the file
  // at once.
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// A missing file gives "" just like an empty one; Exists tells them apart.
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
  // A stamp that silently stayed at the present time would make a test compare the wrong thing, so
  // this throws.
  if (!SetLocalWriteTime(sys_dir_ / name, year, month, day, hour, minute, second)) {
    throw std::runtime_error("cannot set the time of " + std::string(name));
  }
}

void TestHost::Remote(std::string_view bytes, int at_poll) {
  for (const char byte : bytes) {
    // Each byte is an entry of its own, and a poll takes at most one: "AB" for poll 3 arrives at
    // polls 3 and 4. The cast keeps bytes from 0x80 up from being sign-extended in the wider code.
    script_.push_back({at_poll, false, static_cast<std::uint8_t>(byte)});
  }
}

void TestHost::Local(std::uint16_t bios_code, int at_poll) {
  script_.push_back({at_poll, true, bios_code});
}

void TestHost::Lines(std::initializer_list<std::string> lines) {
  lines_.insert(lines_.end(), lines.begin(), lines.end());
}

// Hooks are asked in the order they were installed, until one takes the key. True means that the
// key is used up, also when the hook ended with a run ending.
bool TestHost::OfferToHooks(std::uint16_t bios_code) {
  if (recording()) Record("LocalKey(" + Hex(bios_code, 4) + ")");
  // By index, and each hook copied: a hook may install further hooks, which moves the list.
  for (std::size_t i = 0; i < hooks_.size(); ++i) {  // NOLINT(modernize-loop-convert)
    const InstalledHook hook = hooks_[i];
    int taken = 0;
    // A run ending inside a hook call ends that call only; the key counts as taken.
    const int ended =
        CatchRunEnding([&] { taken = hook.hook.call(hook.context, bios_code); }, /*otherwise=*/2);
    // 2 is what CatchRunEnding gives back when the hook simply returned, so it must stay different
    // from the codes of real run endings.
    if (ended != 2) {
      if (recording())
        Record("HookEnded(" + std::string(hook.hook.name) + ", " + std::to_string(ended) + ")");
      return true;
    }
    if (taken != 0) return true;
  }
  return false;
}

bool TestHost::PressLocalKey(std::uint16_t bios_code) {
  if (OfferToHooks(bios_code)) return true;
  // The low byte of a BIOS code is the character. A key without one, such as F1 with 0x3B00, is
  // lost when no hook takes it, while 0x1E61 is buffered as "a".
  if ((bios_code & 0xFF) != 0) keyboard_.Push(bios_code);
  return false;
}

void TestHost::DeliverDueLocalKeys() {
  // Local keys due at this poll are offered in script order, up to the first remote byte.
  while (!script_.empty() && script_.front().local && script_.front().at_poll <= polls_) {
    const std::uint16_t code = script_.front().code;
    // Taken off before the hooks run: a hook that polls for keys itself would otherwise find the
    // same key still in front and get it twice.
    script_.pop_front();
    PressLocalKey(code);
  }
}

void TestHost::Record(std::string line) {
  if (recording()) readable_.lines_.push_back(std::move(line));
}

std::string TestHost::CallLog() const {
  std::string log;
  for (const auto& line : calls()) log += line + "\n";
  return log;
}

std::vector<std::string> TestHost::CallsTo(std::string_view operation) const {
  std::vector<std::string> lines;
  for (const auto& line : calls()) {
    // The parenthesis must follow at once, so a longer operation name with the same beginning does
    // not match. The size check comes first and keeps the index below in range.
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

// The directory has a random name, so it is replaced by "<sys>/" to let tests compare against
// fixed text. Only a path that begins with it is changed.
std::string TestHost::Shown(std::string_view path) const {
  if (path.substr(0, sys_path.size()) == sys_path) {
    return "<sys>/" + std::string(path.substr(sys_path.size()));
  }
  return std::string(path);
}

// ---- the record

void TestHost::ReadableRecord::Add(std::string_view operation, board::TraceArguments arguments,
                                   const board::TraceValue& result) {
  // The host variables are read far too often to be worth a line; the end of a menu function
  // is seen from its result.
  static constexpr std::string_view kLeftOut[] = {
      "HostUser",    "HostLimits", "HostLimitCount",      "HostNodeNumber",
      "HostSysPath", "HostConfig", "HostMenuFunctionDone"};
  for (const auto left_out : kLeftOut) {
    if (operation == left_out) return;
  }
  std::string line = std::string(operation) + "(";
  bool first = true;
  for (const auto& argument : arguments) {
    if (!first) line += ", ";
    line += Shown(argument);
    first = false;
  }
  line += ")";
  // A call without a result gets no arrow, which sets it apart from one that returned "none".
  if (result.kind() != board::TraceValue::Kind::kVoid) line += " -> " + Shown(result);
  lines_.push_back(std::move(line));
}

std::string TestHost::ReadableRecord::Shown(const board::TraceValue& value) const {
  using Kind = board::TraceValue::Kind;
  const auto number = static_cast<unsigned>(value.number());
  switch (value.kind()) {
    case Kind::kVoid:
      return "";
    case Kind::kNone:
      return "none";
    case Kind::kText:
      return Quoted(value.text());
    case Kind::kPath:
      return Quoted(host_.Shown(value.text()));
    case Kind::kNumber:
      return std::to_string(value.number());
    case Kind::kByte:
      return Hex(number, 2);
    case Kind::kWord:
      return Hex(number, 4);
    case Kind::kKey:
      // A plain "0" makes a poll without a key stand out from a real key such as 0x0D.
      return number == 0 ? "0" : Hex(number, 2);
    case Kind::kChar:
      // Sent through Quoted as a string of one character, so a carriage return shows as "\r"
      // instead of breaking the line.
      return Quoted(std::string(1, static_cast<char>(number)));
    case Kind::kBool:
      return number != 0 ? "1" : "0";
    case Kind::kName:
    case Kind::kNamed:
      break;
  }
  return std::string(value.text());
}

// ---- screen output

void TestHost::Operations::HostPrint(std::string_view text) {
  // The screen gets the text in any case; the printed text is collected only while recording is
  // on.
  if (host_.recording()) host_.printed_.append(text);
  host_.screen_.Write(text);
}

void TestHost::Operations::HostPutChar(int character) {
  // The mask brings characters passed as negative numbers back to their byte: -51 becomes 0xCD.
  const auto byte = static_cast<std::uint8_t>(character & 0xFF);
  if (host_.recording()) host_.printed_.push_back(static_cast<char>(byte));
  host_.screen_.Write(byte);
}

void TestHost::Operations::HostSetColor(std::uint8_t attribute) {
  host_.screen_.SetColor(attribute);
}

void TestHost::Operations::HostGotoXY(int column, int row) {
  host_.screen_.GotoXY(column, row);
}

void TestHost::Operations::HostClearEol() {
  host_.screen_.ClearEol();
}

// ---- keyboard

std::uint8_t TestHost::Operations::HostPollKey() {
  auto& script = host_.script_;
  // Counted before anything is delivered, so the first poll is number 1, and keys set for poll 0
  // or 1 both come with it.
  ++host_.polls_;
  host_.DeliverDueLocalKeys();
  std::uint8_t character = 0;
  // Buffered keys go ahead of remote bytes; a remote byte that is due stays in the script for a
  // later poll.
  if (auto key = host_.keyboard_.Pop()) {
    character = static_cast<std::uint8_t>(*key & 0xFF);
  } else if (!script.empty() && !script.front().local && script.front().at_poll <= host_.polls_) {
    character = static_cast<std::uint8_t>(script.front().code);
    script.pop_front();
  }
  if (character != 0) {
    host_.empty_polls_ = 0;
    return character;
  }
  // Empty polls count only once the script is used up, because until then a later entry may still
  // come. Each key given sets the count back to 0. The exception turns a module that would poll
  // forever into a failing test.
  if (script.empty() && ++host_.empty_polls_ > kStuckPolls) {
    throw ScriptExhausted("the module waits for a key the script never gives");
  }
  return 0;
}

int TestHost::Operations::HostWaitKeys(std::string_view accepted) {
  auto& script = host_.script_;
  int key = 0;
  while (key == 0) {
    host_.DeliverDueLocalKeys();
    int next = 0;
    if (auto buffered = host_.keyboard_.Pop()) {
      next = *buffered & 0xFF;
    } else if (!script.empty() && !script.front().local) {
      next = script.front().code;
      script.pop_front();
    } else if (!script.empty()) {
      // The clock jumps to the poll of the next local key: from 3 to 10 for a key set for poll 10.
      // The next round then delivers it, so the loop cannot hang on a key that is not yet due.
      host_.polls_ = std::max(host_.polls_, script.front().at_poll);  // time passes until then
      continue;
    } else {
      next = accepted.empty() ? '\r' : static_cast<unsigned char>(accepted.front());
    }
    // A key that is not accepted is dropped, not kept for a later read.
    if (accepted.find(static_cast<char>(next)) != std::string_view::npos) key = next;
  }
  return key;
}

std::string TestHost::Operations::HostInput(int max_length, int /*mode*/) {
  std::string line;
  // With no line left the caller's answer is empty, so the module is not held up.
  if (!host_.lines_.empty()) {
    line = host_.lines_.front();
    host_.lines_.pop_front();
  }
  // A negative length means no cut; with 5, "KESTOVAR" becomes "KESTO".
  if (max_length >= 0 && line.size() > static_cast<std::size_t>(max_length)) {
    line.resize(static_cast<std::size_t>(max_length));
  }
  host_.screen_.Write(line);
  return line;
}

void TestHost::Operations::HostInstallHandler(int /*kind*/, KeyHook hook, void* context) {
  host_.hooks_.push_back({hook, context});
}

// ---- board services

int TestHost::Operations::HostMenuFunction(int number, std::string_view data) {
  // Without a function set by the test, each menu function answers 1.
  return host_.on_menu_function ? host_.on_menu_function(number, data) : 1;
}

void TestHost::Operations::HostLog(int /*level*/, std::string_view line) {
  host_.log_lines_.emplace_back(line);
}

void TestHost::Operations::HostIniRead(std::string_view path, std::string_view key,
                                       std::span<char> destination) {
  // A path that leads to no file gives the empty text, and an empty destination is left alone, as
  // in the INI reader itself. Reads that do find one share a cache across calls.
  const auto file = host_.files_.Resolve(path);
  if (file) {
    host_.ini_files_.Read(*file, key, destination);
  } else if (!destination.empty()) {
    destination[0] = '\0';
  }
}

// ---- platform: files through the Linux file system, the rest as the tests set it

bool TestHost::Operations::FileExists(std::string_view path) {
  return host_.files_.FileExists(path);
}

std::unique_ptr<pc::DirSearch> TestHost::Operations::FindFirst(std::string_view pattern,
                                                               std::uint8_t attributes,
                                                               pc::EntryFields fields,
                                                               pc::DirEntry& first) {
  return host_.files_.FindFirst(pattern, attributes, fields, first);
}

std::unique_ptr<pc::TextReader> TestHost::Operations::OpenTextRead(std::string_view path) {
  return host_.files_.OpenTextRead(path);
}

std::unique_ptr<pc::TextWriter> TestHost::Operations::OpenTextWrite(std::string_view path) {
  return host_.files_.OpenTextWrite(path);
}

std::unique_ptr<pc::BinaryFile> TestHost::Operations::OpenBinary(std::string_view path,
                                                                 pc::BinaryMode mode) {
  return host_.files_.OpenBinary(path, mode);
}

bool TestHost::Operations::ReplaceFile(std::string_view path, std::span<const std::uint8_t> bytes) {
  return host_.files_.ReplaceFile(path, bytes);
}

bool TestHost::Operations::StoreKeystroke(std::uint8_t character) {
  // Goes into the buffer directly, without being offered to the hooks, and is polled ahead of
  // waiting remote bytes.
  return host_.keyboard_.Push(character);
}

bool TestHost::Operations::EnvironmentHas(std::string_view name) {
  // Only the presence counts; a variable set to an empty value is there as well.
  return host_.environment.find(name) != host_.environment.end();
}

int RunModule(Module& module, std::initializer_list<const char*> elements) {
  // The program name takes place 0, so the elements given by the test start at argv[1].
  std::vector<const char*> argv{"KESTOVAR"};
  argv.insert(argv.end(), elements.begin(), elements.end());
  // A module that simply returns counts as an ordinary ending; otherwise the result is the code of
  // the run ending that was caught.
  return CatchRunEnding([&] { ModuleMain(module, static_cast<int>(argv.size()), argv.data()); },
                        /*otherwise=*/RunEnding::kOrdinary);
}

}  // namespace kestovar::testing
