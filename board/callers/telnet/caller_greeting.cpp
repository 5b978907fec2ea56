/*
 * Runs the opening exchange in two timed waits, first for the terminal type, then for the answer
 * to the charset probe. Both waits add to the same typed-ahead text and the same byte count, so
 * the flood limit covers the whole greeting. The cursor report is cut out of that text, and what
 * else the caller typed stays in it for later.
 */
#include "board/callers/telnet/caller_greeting.h"

#include <cctype>

#include "board/callers/telnet/telnet_connection.h"

namespace kestovar::board {
namespace {

using Clock = std::chrono::steady_clock;

// What the greeting keeps of the caller's data: the last bytes (where a cursor report would
// be); and how much may arrive in all before the caller counts as flooding the board.
constexpr std::size_t kKeptData = 4096;
constexpr std::size_t kFloodLimit = 64 * 1024;

// Reads what arrives until `done` or the deadline; false when the caller sent far too much.
template <typename Done>
bool ReadUntil(TelnetConnection& connection, std::string& data, std::size_t& received,
               Clock::time_point deadline, Done done) {
  // A deadline that passes or a connection that ends gives true as well, so the callers look at
  // what they gathered, not at this result, to see whether an answer came.
  while (!done() && !connection.AtEnd()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    if (left.count() <= 0) return true;
    if (!connection.WaitReadable(left)) continue;
    const std::string got = connection.ReadAvailable();
    received += got.size();
    data += got;
    if (data.size() > kKeptData) data.erase(0, data.size() - kKeptData);
    if (received > kFloodLimit) return false;
  }
  return true;
}

// The number of decimal digits at `at`.
std::size_t Digits(const std::string& text, std::size_t at) {
  std::size_t count = 0;
  while (at + count < text.size() && std::isdigit(static_cast<unsigned char>(text[at + count]))) {
    ++count;
  }
  return count;
}

}  // namespace

// In "ab ESC[12;1R cd" without the blanks, start is 2, the row has two digits and the column
// starts at 7; seven bytes are erased, "abcd" remains and 1 is returned. An incomplete report is
// left in place, so a later call can match it once the rest has arrived.
std::optional<int> TakeCursorReport(std::string& data) {
  constexpr std::size_t kLongestNumber = 5;
  for (std::size_t start = data.find("\x1b["); start != std::string::npos;
       start = data.find("\x1b[", start + 1)) {
    const std::size_t row = start + 2;
    const std::size_t row_digits = Digits(data, row);
    if (row_digits == 0 || row_digits > kLongestNumber || row + row_digits >= data.size() ||
        data[row + row_digits] != ';') {
      continue;
    }
    const std::size_t column = row + row_digits + 1;
    const std::size_t column_digits = Digits(data, column);
    if (column_digits == 0 || column_digits > kLongestNumber ||
        column + column_digits >= data.size() || data[column + column_digits] != 'R') {
      continue;
    }
    // At most five digits get here, so stoi cannot overflow.
    const int value = std::stoi(data.substr(column, column_digits));
    data.erase(start, column + column_digits + 1 - start);
    return value;
  }
  return std::nullopt;
}

CallerGreeting GreetCaller(TelnetConnection& connection, GreetingWaits waits) {
  CallerGreeting greeting;
  TelnetChannel& channel = connection.channel();
  channel.Start();
  std::size_t received = 0;
  greeting.flood =
      !ReadUntil(connection, greeting.typed_ahead, received, Clock::now() + waits.terminal_type,
                 [&] { return channel.terminal_type_settled(); });
  greeting.terminal_type = channel.terminal_type();
  if (greeting.flood) return greeting;

  connection.Write(kCharsetProbe);
  std::optional<int> column = TakeCursorReport(greeting.typed_ahead);
  greeting.flood =
      !ReadUntil(connection, greeting.typed_ahead, received, Clock::now() + waits.probe, [&] {
        // Once a column is found the search stops, so a later report cannot replace it.
        if (!column) column = TakeCursorReport(greeting.typed_ahead);
        return column.has_value();
      });
  if (column) {
    greeting.ansi = true;
    // A terminal that shows the three probe bytes as three glyphs reports column 4, which gives
    // false.
    greeting.probe_found_utf8 = *column == 1;
  }
  connection.Write(greeting.ansi ? kProbeCleanup : kPlainProbeCleanup);
  if (const auto& size = channel.window_size()) greeting.size = *size;
  return greeting;
}

}  // namespace kestovar::board
