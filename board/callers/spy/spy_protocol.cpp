#include "board/callers/spy/spy_protocol.h"

#include <charconv>

namespace kestovar::board {
namespace {

using Charset = ScreenChannel::Charset;

struct CharsetName {
  Charset charset;
  std::string_view name;
};
constexpr CharsetName kCharsetNames[] = {{Charset::kUtf8, "utf-8"}, {Charset::kCp437, "cp437"}};

// A side of the terminal: 1 to 4 digits, no sign, no leading zero, 1 to kSpyLargestSide.
std::optional<int> ParseSide(std::string_view digits) {
  if (digits.empty() || digits.size() > 4 || digits.front() == '0') return std::nullopt;
  int value = 0;
  const auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (failure != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (value < 1 || value > kSpyLargestSide) return std::nullopt;
  return value;
}

// The next word of `line` up to a single blank (or its end), taken off it.
std::string_view NextWord(std::string_view& line) {
  const auto blank = line.find(' ');
  const std::string_view word = line.substr(0, blank);
  line.remove_prefix(blank == std::string_view::npos ? line.size() : blank + 1);
  return word;
}

}  // namespace

std::string SpySizeText(int columns, int rows) {
  return std::to_string(columns) + "x" + std::to_string(rows);
}

std::optional<std::pair<int, int>> ParseSpySize(std::string_view text) {
  const auto cross = text.find('x');
  if (cross == std::string_view::npos) return std::nullopt;
  const auto columns = ParseSide(text.substr(0, cross));
  const auto rows = ParseSide(text.substr(cross + 1));
  if (!columns || !rows) return std::nullopt;
  return std::pair{*columns, *rows};
}

std::string SpyHeaderLine(const SpyTerminal& terminal) {
  std::string_view charset = kCharsetNames[0].name;
  for (const auto& entry : kCharsetNames) {
    if (entry.charset == terminal.charset) charset = entry.name;
  }
  return std::string(kSpyProtocol) + " " + std::to_string(kSpyVersion) + " " +
         SpySizeText(terminal.columns, terminal.rows) + " " + std::string(charset) + "\n";
}

std::optional<SpyTerminal> ParseSpyHeader(std::string_view line, std::string& error) {
  if (line.size() > kSpyHeaderLimit) {
    error = "the header is longer than " + std::to_string(kSpyHeaderLimit) + " bytes";
    return std::nullopt;
  }
  if (!line.ends_with('\n')) {
    error = "the header is not one line";
    return std::nullopt;
  }
  line.remove_suffix(1);
  if (NextWord(line) != kSpyProtocol) {
    error = "not a spy's header";
    return std::nullopt;
  }
  if (NextWord(line) != std::to_string(kSpyVersion)) {
    error = "a version of the spy's header other than " + std::to_string(kSpyVersion);
    return std::nullopt;
  }
  const auto size = ParseSpySize(NextWord(line));
  if (!size) {
    error = "no terminal size (COLUMNSxROWS, 1 to " + std::to_string(kSpyLargestSide) + ")";
    return std::nullopt;
  }
  const std::string_view charset = NextWord(line);
  for (const auto& entry : kCharsetNames) {
    if (entry.name == charset && line.empty())
      return SpyTerminal{size->first, size->second, entry.charset};
  }
  error = "no character set (utf-8 or cp437) at the header's end";
  return std::nullopt;
}

}  // namespace kestovar::board
