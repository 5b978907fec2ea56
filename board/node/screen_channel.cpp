#include "board/node/screen_channel.h"

namespace kestovar::board {

ScreenChannel::ScreenChannel(NodeConsole& console, Charset charset)
    : console_(console), renderer_(charset) {
  TakeSize();
}

void ScreenChannel::Render(const ScreenModel& screen) {
  if (screen.version() == rendered_version_) return;
  const std::string frame = renderer_.Frame(screen);
  if (!frame.empty()) console_.Write(frame);
  rendered_version_ = screen.version();
}

void ScreenChannel::Invalidate() {
  renderer_.Invalidate();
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

}  // namespace kestovar::board
