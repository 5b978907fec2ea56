#include "board/node/trace.h"

namespace kestovar::board {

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

std::string JsonValue::json() const {
  switch (kind_) {
    case Kind::kString:
      return JsonString(text_);
    case Kind::kNumber:
      return std::to_string(number_);
    case Kind::kBool:
      return number_ != 0 ? "true" : "false";
    case Kind::kNull:
      break;
  }
  return "null";
}

TraceWriter::TraceWriter(const std::filesystem::path& file)
    : file_(std::fopen(file.c_str(), "w")) {}

TraceWriter::~TraceWriter() {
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

void TraceWriter::Write(std::string_view operation, std::initializer_list<JsonValue> arguments,
                        const JsonValue& result) {
  if (file_ == nullptr) return;
  std::string line = "{\"op\":" + JsonString(operation) + ",\"args\":[";
  bool first = true;
  for (const auto& argument : arguments) {
    if (!first) line += ',';
    line += argument.json();
    first = false;
  }
  line += "],\"result\":" + result.json() + "}";
  folder_.Add(line);
}

}  // namespace kestovar::board
