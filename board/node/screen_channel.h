#pragma once
// One terminal that a node's screen model is shown on, with a renderer of its own: its own
// character set, dialect and size, and its own idea of what it shows, so that each terminal gets
// only what changed for it. A terminal without ANSI (a teletype) is not drawn on at all: it gets
// the text printed on the screen, as it is printed (teletype_text.h).
#include <cstdint>
#include <string>
#include <string_view>

#include "board/node/node_console.h"
#include "board/screen/renderer.h"
#include "board/screen/screen_model.h"
#include "board/screen/teletype_text.h"

namespace kestovar::board {

// How a terminal is written to.
struct ChannelTerminal {
  TerminalRenderer::Charset charset = TerminalRenderer::Charset::kUtf8;
  TerminalDialect dialect = kLocalDialect;
  bool teletype = false;  // no ANSI at all
};

class ScreenChannel {
 public:
  using Charset = TerminalRenderer::Charset;

  ScreenChannel(NodeConsole& console, Charset charset)
      : ScreenChannel(console, ChannelTerminal{charset}) {}
  ScreenChannel(NodeConsole& console, ChannelTerminal terminal);

  NodeConsole& console() { return console_; }
  bool teletype() const { return teletype_; }
  // Sends the terminal what changed on the model since the last render (a teletype: nothing).
  void Render(const ScreenModel& screen);
  // A teletype prints the text of `bytes`, printed on the screen just now; others see it drawn.
  void Print(std::string_view bytes) {
    if (teletype_) [[unlikely]] {
      console_.Write(teletype_text_.Print(bytes));
    }
  }
  // Forgets what the terminal shows, so the next render draws everything.
  void Invalidate();
  // Takes the console's size anew; the next render draws everything.
  void TakeSize();
  // Shows `note` (UTF-8) on the line below the screen, else in the terminal's title.
  void Note(const ScreenModel& screen, std::string_view note);
  // Rings and shows `warning` (PC text) over the screen's bottom line, where the cursor is put
  // back from; a teletype prints it on a line of its own.
  void Warn(const ScreenModel& screen, std::string_view warning);
  std::string LastPage(const ScreenModel& screen) const { return renderer_.LastPage(screen); }

 private:
  static constexpr std::uint64_t kNothingShown = ~std::uint64_t{0};

  NodeConsole& console_;
  TerminalRenderer renderer_;
  bool teletype_;
  TeletypeText teletype_text_;
  std::uint64_t rendered_version_ = 0;  // the blank screen a terminal starts with
};

}  // namespace kestovar::board
