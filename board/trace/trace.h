#pragma once
// The --trace record: one JSON line per host operation the module calls, in call order (see
// tracing_host.h), with the operation, its arguments and its result. Texts are PC bytes:
// printable ASCII is written as is, every other byte as \u00XX with the byte's value; numbers,
// colours, keys and modes are JSON numbers, a result that is not there is null.
// A group of lines that comes again and again is folded into a repeat line (trace_fold.h).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "board/trace/call_record.h"
#include "board/trace/trace_fold.h"

namespace kestovar::board {

// The JSON string form of PC bytes, with its quotes.
std::string JsonString(std::string_view bytes);

class TraceWriter : public CallRecord {
 public:
  // Opens (and empties) the trace file; `ok()` tells whether it could.
  explicit TraceWriter(const std::filesystem::path& file);
  // Writes what a repeat still holds back, and closes the file.
  ~TraceWriter() override;
  TraceWriter(const TraceWriter&) = delete;
  TraceWriter& operator=(const TraceWriter&) = delete;
  bool ok() const { return file_ != nullptr; }

  // {"op":"HostGotoXY","args":[5,3],"result":null}
  void Add(std::string_view operation, TraceArguments arguments, const TraceValue& result) override;

 private:
  void WriteLine(std::string_view line);

  std::FILE* file_ = nullptr;
  TraceFolder folder_{[this](std::string_view line) { WriteLine(line); }};
};

}  // namespace kestovar::board
