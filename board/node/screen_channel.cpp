/*
 * Keeps one terminal in step with a screen model by comparing version numbers: a frame is built
 * only when the model's version differs from the last one rendered. Teletypes skip frames
 * entirely, and warnings reach them as plain text lines. Notes and warnings are written at once,
 * without touching the rendered version.
 */
#include "board/node/screen_channel.h"

namespace kestovar::board {
namespace {

constexpr std::uint8_t kWarningColour = 0x4E;  // yellow on red

}  // namespace

ScreenChannel::ScreenChannel(NodeConsole& console, ChannelTerminal terminal)
    : console_(console),
      renderer_(terminal.charset, terminal.dialect),
      teletype_(terminal.teletype),
      teletype_text_(terminal.charset) {
  TakeSize();
}

void ScreenChannel::Render(const ScreenModel& screen) {
  if (teletype_ || screen.version() == rendered_version_) return;
  const std::string frame = renderer_.Frame(screen);
  if (!frame.empty()) console_.Write(frame);
  rendered_version_ = screen.version();
}

void ScreenChannel::Invalidate() {
  renderer_.Invalidate();
  // Needed besides the renderer's own reset: with the old version kept, Render would return early
  // on an unchanged screen and redraw nothing.
  rendered_version_ = kNothingShown;
}

// A resized terminal may have lost what it showed, or show more of the screen now.
void ScreenChannel::TakeSize() {
  const auto [columns, rows] = console_.Size();
  renderer_.Resize(columns, rows);
  rendered_version_ = kNothingShown;
}

void ScreenChannel::Note(const ScreenModel& screen, std::string_view note) {
  std::string shown = renderer_.BelowScreen(screen, note);
  if (shown.empty()) shown = "\x1b]2;Kestovar: " + std::string(note) + "\x07";
  console_.Write(shown);
}

void ScreenChannel::Warn(const ScreenModel& screen, std::string_view warning) {
  const std::string text = " " + std::string(warning);
  if (teletype_) {
    console_.Write("\a\r\n" + teletype_text_.Print(text) + "\r\n");
  } else {
    console_.Write("\a" + renderer_.OverBottomLine(screen, text, kWarningColour));
  }
}

}  // namespace kestovar::board
