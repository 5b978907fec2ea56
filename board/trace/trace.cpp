/*
 * Turns each recorded call into one line of JSON and passes it through the folder, which calls
 * WriteLine back with what should reach the file. A line may therefore be written during a later
 * Add, or only in the destructor.
 */
#include "board/trace/trace.h"

namespace kestovar::board {
namespace {

std::string Json(const TraceValue& value) {
  using Kind = TraceValue::Kind;
  switch (value.kind()) {
    case Kind::kVoid:
    case Kind::kNone:
      return "null";
    case Kind::kText:
    case Kind::kPath:
    case Kind::kName:
      return JsonString(value.text());
    case Kind::kBool:
      return value.number() != 0 ? "true" : "false";
    case Kind::kNumber:
    case Kind::kByte:
    case Kind::kWord:
    case Kind::kKey:
    case Kind::kChar:
    // The number alone is written; the name that came with it is left out.
    case Kind::kNamed:
      break;
  }
  return std::to_string(value.number());
}

}  // namespace

std::string JsonString(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += c;
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  out += '"';
  return out;
}

TraceWriter::TraceWriter(const std::filesystem::path& file)
    : file_(std::fopen(file.c_str(), "w")) {}

TraceWriter::~TraceWriter() {
  // Finish may still write lines, so it must come before the file is closed.
  folder_.Finish();
  if (file_ != nullptr) std::fclose(file_);
}

// Each line goes out at once, so that the trace of a run that dies is complete up to the last
// line written (a repeat under way is held back until it ends).
void TraceWriter::WriteLine(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fputc('\n', file_);
  std::fflush(file_);
}

void TraceWriter::Add(std::string_view operation, TraceArguments arguments,
                      const TraceValue& result) {
  // Without a file nothing reaches the folder, so WriteLine is never called with a null file_.
  if (file_ == nullptr) return;
  std::string line = "{\"op\":" + JsonString(operation) + ",\"args\":[";
  bool first = true;
  for (const auto& argument : arguments) {
    if (!first) line += ',';
    line += Json(argument);
    first = false;
  }
  line += "],\"result\":" + Json(result) + "}";
  // The folder compares whole lines, so calls count as repeats only when arguments and result
  // agree too.
  folder_.Add(line);
}

}  // namespace kestovar::board
