#pragma once
// The --trace record: one JSON line per host operation the module calls, in call order, with the
// operation, its arguments and its result. Texts are PC bytes: printable ASCII is written as is,
// every other byte as \u00XX with the byte's value. HostMenuFunction runs other operations
// inside it (a shown screen, a nested run of the module), so it has two lines: one when it is
// called (result null) and one named HostMenuFunctionDone with its result when it returns.
// A group of lines that comes again and again is folded into a repeat line (trace_fold.h).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include "board/node/trace_fold.h"

namespace kestovar::board {

// One JSON value, written out only when a trace line is made (tracing off costs nothing). A text
// is viewed, not copied: the value lives only as long as the operation's call.
class JsonValue {
 public:
  JsonValue(std::string_view text) : kind_(Kind::kString), text_(text) {}
  JsonValue(const char* text) : JsonValue(std::string_view(text)) {}
  JsonValue(const std::string& text) : JsonValue(std::string_view(text)) {}
  JsonValue(long long number) : kind_(Kind::kNumber), number_(number) {}
  JsonValue(int number) : JsonValue(static_cast<long long>(number)) {}
  JsonValue(unsigned number) : JsonValue(static_cast<long long>(number)) {}
  JsonValue(bool flag) : kind_(Kind::kBool), number_(flag ? 1 : 0) {}
  static JsonValue Null() { return JsonValue(); }
  std::string json() const;

 private:
  enum class Kind { kNull, kString, kNumber, kBool };
  JsonValue() = default;
  Kind kind_ = Kind::kNull;
  std::string_view text_;
  long long number_ = 0;
};

// The JSON string form of PC bytes, with its quotes.
std::string JsonString(std::string_view bytes);

class TraceWriter {
 public:
  // Opens (and empties) the trace file; `ok()` tells whether it could.
  explicit TraceWriter(const std::filesystem::path& file);
  // Writes what a repeat still holds back, and closes the file.
  ~TraceWriter();
  TraceWriter(const TraceWriter&) = delete;
  TraceWriter& operator=(const TraceWriter&) = delete;
  bool ok() const { return file_ != nullptr; }

  // {"op":"HostGotoXY","args":[5,3],"result":null}
  void Write(std::string_view operation, std::initializer_list<JsonValue> arguments,
             const JsonValue& result);

 private:
  void WriteLine(std::string_view line);

  std::FILE* file_ = nullptr;
  TraceFolder folder_{[this](std::string_view line) { WriteLine(line); }};
};

}  // namespace kestovar::board
