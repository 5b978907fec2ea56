#include "board/callers/session/caller_terminal.h"

namespace kestovar::board {

ChannelTerminal CallerTerminal(const CallerGreeting& greeting, CallerCharset charset) {
  ChannelTerminal terminal;
  terminal.charset = charset == CallerCharset::kUtf8 ? TerminalRenderer::Charset::kUtf8
                                                     : TerminalRenderer::Charset::kCp437;
  const bool unicode_type =
      greeting.terminal_type && IsUnicodeTerminalType(*greeting.terminal_type);
  terminal.dialect = unicode_type ? kXtermCallerDialect : kAnsiBbsDialect;
  terminal.teletype = !greeting.ansi;
  return terminal;
}

}  // namespace kestovar::board
