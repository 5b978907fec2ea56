#pragma once
// The --trace record: one JSON line per host operation the module calls, in call order, with the
// operation, its arguments and its result. Texts are PC bytes: printable ASCII is written as is,
// every other byte as \u00XX with the byte's value.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

namespace kestovar::board {

// One JSON value, already written out.
class JsonValue {
 public:
  JsonValue(std::string_view text);  // a string
  JsonValue(const char* text) : JsonValue(std::string_view(text)) {}
  JsonValue(const std::string& text) : JsonValue(std::string_view(text)) {}
  JsonValue(long long number) : json_(std::to_string(number)) {}
  JsonValue(int number) : json_(std::to_string(number)) {}
  JsonValue(unsigned number) : json_(std::to_string(number)) {}
  JsonValue(bool flag) : json_(flag ? "true" : "false") {}
  static JsonValue Null() { return JsonValue(); }
  const std::string& json() const { return json_; }

 private:
  JsonValue() : json_("null") {}
  std::string json_;
};

// The JSON string form of PC bytes, with its quotes.
std::string JsonString(std::string_view bytes);

class TraceWriter {
 public:
  // Opens (and empties) the trace file; `ok()` tells whether it could.
  explicit TraceWriter(const std::filesystem::path& file);
  ~TraceWriter();
  TraceWriter(const TraceWriter&) = delete;
  TraceWriter& operator=(const TraceWriter&) = delete;
  bool ok() const { return file_ != nullptr; }

  // {"op":"HostGotoXY","args":[5,3],"result":null}
  void Write(std::string_view operation, std::initializer_list<JsonValue> arguments,
             const JsonValue& result);

 private:
  std::FILE* file_ = nullptr;
};

}  // namespace kestovar::board
