// The nodes table as text: a heading and one line per node, in columns as wide as their longest
// cell, with no blanks at the ends of the lines.
#include "board/online/node_table_text.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "board/charset/quoted.h"
#include "board/platform/dos_name.h"

namespace kestovar::board {
namespace {

constexpr std::string_view kWaiting = "waiting for a caller";
constexpr std::string_view kGap = "  ";

enum Column : std::size_t { kNode, kUser, kLine, kSince, kActivity, kColumns };
using Cells = std::array<std::string, kColumns>;

const Cells kHeading = {"Node", "User", "Line", "Since", "Activity"};

// The columns a cell takes on the terminal: one per character (quoted text is well-formed
// UTF-8, so its characters are the bytes that do not continue one).
std::size_t WidthOf(std::string_view cell) {
  std::size_t width = 0;
  for (const char c : cell) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return width;
}

Cells CellsOf(const NodeRow& row) {
  Cells cells;
  cells[kNode] = std::to_string(row.number);
  if (row.on_line) {
    cells[kUser] = QuotedForTerminal(row.on_line->user);
    // A caller's line says how the caller came, when the record says it.
    const auto& record = *row.on_line;
    cells[kLine] = record.channel == SessionChannel::kConsole ? std::string("console")
                   : record.way.empty()                       ? std::string("caller")
                                        : "caller (" + QuotedForTerminal(record.way) + ")";
    if (!record.from.empty()) cells[kLine] += " " + QuotedForTerminal(record.from);
    cells[kSince] = QuotedForTerminal(row.on_line->since);
  } else {
    cells[kUser] = kWaiting;
  }
  cells[kActivity] = QuotedForTerminal(LinuxSpelling(row.activity));
  return cells;
}

std::string LineOf(const Cells& cells, const std::array<std::size_t, kColumns>& widths) {
  std::string line;
  for (std::size_t column = 0; column < kColumns; ++column) {
    const std::string padding(widths[column] - WidthOf(cells[column]), ' ');
    if (column > 0) line += kGap;
    // Numbers to the right, texts to the left.
    line += column == kNode ? padding + cells[column] : cells[column] + padding;
  }
  line.erase(line.find_last_not_of(' ') + 1);
  return line + '\n';
}

}  // namespace

std::string FormatNodeTable(const std::vector<NodeRow>& rows) {
  std::vector<Cells> table{kHeading};
  for (const NodeRow& row : rows) table.push_back(CellsOf(row));
  std::array<std::size_t, kColumns> widths{};
  for (const Cells& cells : table) {
    for (std::size_t column = 0; column < kColumns; ++column) {
      widths[column] = std::max(widths[column], WidthOf(cells[column]));
    }
  }
  std::string text;
  for (const Cells& cells : table) text += LineOf(cells, widths);
  return text;
}

}  // namespace kestovar::board
