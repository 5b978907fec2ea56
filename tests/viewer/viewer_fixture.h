#pragma once
// A test host that photographs the screen whenever a key reaches the module, so that a test can
// see every page the viewer showed, and a module whose viewer settings place the window on rows
// 5 to 24, the title on row 2 and the bar and figure on row 3.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/format.h"
#include "module/module.h"
#include "tests/support/test_host.h"

namespace kestovar::testing {

// The screen as the user saw it when a key came, and how long the call record was then.
struct Snapshot {
  std::vector<std::string> rows;  // rows[1] to rows[25]
  std::size_t calls = 0;
};

class ViewerHost : public TestHost {
 public:
  std::vector<Snapshot> snapshots;

  std::uint8_t HostPollKey() override {
    const std::uint8_t character = TestHost::HostPollKey();
    if (character != 0) snapshots.push_back(Take());
    return character;
  }

  Snapshot Take() {
    Snapshot snapshot;
    snapshot.rows.emplace_back();
    for (int row = 1; row <= board::ScreenModel::kRows; ++row) {
      snapshot.rows.push_back(screen().RowText(row));
    }
    snapshot.calls = calls().size();
    return snapshot;
  }

  // The full path of a file in the system directory, as the module is given it.
  std::string PathOf(std::string_view name) const { return sys_path + std::string(name); }
};

template <std::size_t N>
void SetText(char (&field)[N], std::string_view text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// Window rows 5 to 24 (20 rows), title at (1, 2), bar of 20 cells at (50, 3), figure at (76, 3).
inline void SetTextViewerLayout(ConfigRecord& config) {
  SetText(config.TVViewANSI, "TVIEW");
  config.TVFirstLine = 5;
  config.TVLastLine = 24;
  config.TVPathX = 1;
  config.TVPathY = 2;
  config.TVPathColor = 0x0E;
  config.TVColor = 0x07;
  config.TVPercentX = 76;
  config.TVPercentY = 3;
  config.TVPercentColor = 0x0F;
  config.TVPercentSignColor = 0x0B;
  config.TVBarLength = 20;
  config.TVBarX = 50;
  config.TVBarY = 3;
  SetText(config.TVForeChar, "#");
  SetText(config.TVBackChar, ".");
  config.TVForeColor = 0x0A;
  config.TVBackColor = 0x08;
}

// The text of a row as the screen model gives it: the text padded with blanks to 80 columns.
inline std::string Row(std::string_view text) {
  std::string row(text);
  row.resize(board::ScreenModel::kColumns, ' ');
  return row;
}

// Lines "Line 01\n" ... for a file of `count` lines.
inline std::string NumberedLines(int count, std::string_view line_break = "\n") {
  std::string text;
  for (int n = 1; n <= count; ++n) text += Format("Line %02d", n) + std::string(line_break);
  return text;
}

}  // namespace kestovar::testing
