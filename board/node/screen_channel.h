#pragma once
// One terminal that a node's screen model is shown on, with a renderer of its own: its own
// character set and size, and its own idea of what it shows, so that each terminal gets only
// what changed for it.
#include <cstdint>
#include <string>
#include <string_view>

#include "board/node/node_console.h"
#include "board/screen/renderer.h"
#include "board/screen/screen_model.h"

namespace kestovar::board {

class ScreenChannel {
 public:
  using Charset = TerminalRenderer::Charset;

  ScreenChannel(NodeConsole& console, Charset charset);

  NodeConsole& console() { return console_; }
  // Sends the terminal what changed on the model since the last render.
  void Render(const ScreenModel& screen);
  // Forgets what the terminal shows, so the next render draws everything.
  void Invalidate();
  // Takes the console's size anew; the next render draws everything.
  void TakeSize();
  // Shows `note` (UTF-8) on the line below the screen, else in the terminal's title.
  void Note(const ScreenModel& screen, std::string_view note);
  std::string LastPage(const ScreenModel& screen) const { return renderer_.LastPage(screen); }

 private:
  static constexpr std::uint64_t kNothingShown = ~std::uint64_t{0};

  NodeConsole& console_;
  TerminalRenderer renderer_;
  std::uint64_t rendered_version_ = 0;  // the blank screen a terminal starts with
};

}  // namespace kestovar::board
