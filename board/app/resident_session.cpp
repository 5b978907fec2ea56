/*
 * Keeps the local session going after the module has gone resident: it draws the status screen and
 * loops over waiting, keys and redrawing until Alt-Q or F10. RunResidentSession remembers the hook
 * count and session minute of its last drawing and calls DrawStatusScreen when either has changed.
 * All drawing goes to the node's screen model, and Render follows it in the loop. Run in main.cpp
 * saves the user and closes the session afterwards.
 */
#include "board/app/resident_session.h"

#include <chrono>

#include "board/node/node.h"
#include "host/format.h"

namespace kestovar::board {
namespace {

// PC text attributes: the high hex digit is the background and the low one the text, so 0x1F is
// bright white on blue.
constexpr std::uint8_t kTitleColour = 0x1F;
constexpr std::uint8_t kFrameColour = 0x03;
constexpr std::uint8_t kLabelColour = 0x07;
constexpr std::uint8_t kValueColour = 0x0F;
constexpr std::uint8_t kKeyColour = 0x0E;

// Each byte of `text` is one glyph code, not UTF-8. The cast keeps codes from 0x80 up, such as the
// \xC4 in the title, from turning negative where char is signed.
void Put(ScreenModel& screen, int column, int row, std::uint8_t colour, std::string_view text) {
  screen.GotoXY(column, row);
  screen.SetColor(colour);
  for (const char c : text) screen.PutGlyph(static_cast<std::uint8_t>(c));
}

// A double-lined box from (left, top) to (right, bottom).
void Box(ScreenModel& screen, int left, int top, int right, int bottom) {
  screen.SetColor(kFrameColour);
  for (int row = top; row <= bottom; ++row) {
    for (int column = left; column <= right; ++column) {
      // Cells inside the frame are overwritten with blanks, so a box has to be drawn before the
      // text that goes in it.
      std::uint8_t glyph = ' ';
      const bool edge_row = row == top || row == bottom;
      const bool edge_column = column == left || column == right;
      if (edge_row && edge_column) {
        glyph = row == top ? (column == left ? 0xC9 : 0xBB) : (column == left ? 0xC8 : 0xBC);
      } else if (edge_row) {
        glyph = 0xCD;
      } else if (edge_column) {
        glyph = 0xBA;
      }
      screen.GotoXY(column, row);
      screen.PutGlyph(glyph);
    }
  }
}

}  // namespace

void DrawStatusScreen(Node& node) {
  auto& screen = node.screen();
  screen.SetColor(0x07);
  screen.Clear();
  screen.SetColor(kTitleColour);
  screen.GotoXY(1, 1);
  screen.ClearEol();
  Put(screen, 2, 1, kTitleColour,
      "Kestovar " + std::string(kVersion) + "  \xC4  " + node.settings().board_name);
  const std::string node_text = Format("Node %d", node.HostNodeNumber());
  // Right-aligned with column 80 left free: "Node 5" has 6 characters, starts at column 74 and
  // ends at 79.
  Put(screen, 80 - static_cast<int>(node_text.size()), 1, kTitleColour, node_text);

  Box(screen, 15, 5, 66, 13);
  Put(screen, 18, 6, kValueColour, "The board is waiting on the local console.");
  const auto& user = node.user_row();
  Put(screen, 18, 8, kLabelColour, "User      ");
  // Cut to 36 characters, columns 28 to 63, so that a long name cannot run over the frame at
  // column 66.
  Put(screen, 28, 8, kValueColour, user.name.substr(0, 36));
  Put(screen, 18, 9, kLabelColour, "Level     ");
  Put(screen, 28, 9, kValueColour, std::to_string(user.level));
  Put(screen, 18, 10, kLabelColour, "Time left ");
  Put(screen, 28, 10, kValueColour, Format("%d minutes", node.TimeLeft()));
  Put(screen, 18, 11, kLabelColour, "Module    ");
  Put(screen, 28, 11, kValueColour,
      node.HasResidentInstance() ? "Kestovar resident" : "not loaded");

  Box(screen, 15, 15, 66, 20);
  Put(screen, 18, 16, kKeyColour, "Alt-X");
  Put(screen, 28, 16, kLabelColour, "the sysop screen");
  Put(screen, 18, 17, kKeyColour, "Alt-J");
  Put(screen, 28, 17, kLabelColour, "the DOS shell");
  Put(screen, 18, 18, kKeyColour, "Alt-Q, F10");
  // Starts two columns further right than the other labels, since "Alt-Q, F10" already fills
  // columns 18 to 27.
  Put(screen, 30, 18, kLabelColour, "end the session");
  Put(screen, 18, 19, kKeyColour, "F12");
  Put(screen, 28, 19, kLabelColour, "save the screen as SNAPnnnn.ANS");
  screen.SetColor(0x07);
  screen.GotoXY(1, 25);
}

void RunResidentSession(Node& node) {
  // Neither this value nor the -1 below matches a fresh session's counters, which forces the first
  // drawing. The -1 also keeps that first pass from saving the user.
  std::uint64_t drawn_calls = ~std::uint64_t{0};
  int drawn_minutes = -1;
  while (true) {
    if (node.hook_calls() != drawn_calls || node.SessionMinutes() != drawn_minutes) {
      // Saved each minute too, so that a crash loses at most a minute of the user's time.
      if (node.SessionMinutes() != drawn_minutes && drawn_minutes >= 0) node.SaveUser();
      DrawStatusScreen(node);
      drawn_calls = node.hook_calls();
      drawn_minutes = node.SessionMinutes();
    }
    node.Render();
    // The wait is bounded by the next session minute, so the time left is redrawn even when no key
    // comes.
    node.Pump(node.UntilNextSessionMinute());
    while (const auto key = node.TakeUnclaimedKey()) {
      // Returns without saving; the caller does that. Keys not named here are taken and dropped.
      if (*key == kAltQ || *key == kF10) return;
      if (*key == kAltJ) {
        node.RunFunction(7, "*C");
        // The shell may have left anything on the screen without a hook call being counted, so the
        // next pass is made to redraw.
        drawn_calls = ~std::uint64_t{0};
      }
    }
    // Characters belong to nobody at the status screen (the sysop screen leaves an Enter).
    while (node.TakeCharacter()) {
    }
  }
}

}  // namespace kestovar::board
