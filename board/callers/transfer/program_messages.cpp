#include "board/callers/transfer/program_messages.h"

#include <algorithm>
#include <charconv>

#include "board/callers/transfer/child_process.h"
#include "board/charset/quoted.h"

namespace kestovar::board {
namespace {

// The lines that name the file the program starts on.
constexpr std::string_view kFileStarts[] = {"Sending: ", "Receiving: "};
constexpr std::string_view kBytesReceived = "Bytes received:";

// Reads a decimal number at the start of `text` (after spaces) and moves past it.
bool TakeNumber(std::string_view& text, std::uint64_t& number) {
  text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc()) return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return true;
}

// "Bytes received: N/ SIZE".
bool ReceivedCount(std::string_view piece, std::uint64_t& bytes, std::uint64_t& size) {
  if (!piece.starts_with(kBytesReceived)) return false;
  piece.remove_prefix(kBytesReceived.size());
  if (!TakeNumber(piece, bytes) || !piece.starts_with('/')) return false;
  piece.remove_prefix(1);
  return TakeNumber(piece, size);
}

std::string_view TrimSpaces(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::vector<std::string> TalkativeCommand(const std::string& command) {
  std::vector<std::string> words = CommandWords(command);
  if (!words.empty()) words.insert(words.begin() + 1, "-vv");
  return words;
}

void ProgramMessages::Take(std::string_view bytes) {
  for (const char c : bytes) {
    if (c == '\r' || c == '\n') {
      OnPiece(c == '\n');
    } else if (piece_.size() < kLineLimit) {
      piece_.push_back(c);
    }
  }
}

void ProgramMessages::Finish() {
  if (!piece_.empty() || !line_.empty()) OnPiece(true);
}

void ProgramMessages::OnPiece(bool line_end) {
  std::uint64_t bytes = 0;
  for (const std::string_view start : kFileStarts) {
    if (piece_.starts_with(start) && hooks_.file_started) {
      hooks_.file_started(std::string_view(piece_).substr(start.size()));
    }
  }
  std::uint64_t size = 0;
  if (ReceivedCount(piece_, bytes, size) && hooks_.file_received) {
    hooks_.file_received(bytes, size);
  }
  // Updates overwrite each other on a terminal; the log keeps the last text of each line.
  const std::string_view text = TrimSpaces(piece_);
  if (!text.empty()) line_ = text;
  piece_.clear();
  if (!line_end) return;
  // A name the caller chose may hold escape sequences: the log gets it quoted.
  if (!line_.empty() && hooks_.log) hooks_.log(QuotedForTerminal(line_));
  line_.clear();
}

}  // namespace kestovar::board
