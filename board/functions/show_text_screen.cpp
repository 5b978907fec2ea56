#include "board/functions/show_text_screen.h"

#include <cctype>

#include "board/functions/menu_function_text.h"
#include "board/node/node_view.h"
#include "board/screen/ansi_interpreter.h"
#include "board/system/text_screen.h"

namespace kestovar::board {

namespace fs = std::filesystem;

namespace {

// True when the screen clears the screen (a form feed, ESC[2J) or puts its text at a place of
// its own (ESC[row;colH or f): it is made for a screen of its own, not for the flow of lines.
bool PlacesText(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    if (bytes[at] == '\f') return true;
    if (bytes[at] != '\x1b' || at + 1 >= bytes.size() || bytes[at + 1] != '[') continue;
    std::size_t end = at + 2;
    while (end < bytes.size() &&
           (std::isdigit(static_cast<unsigned char>(bytes[end])) || bytes[end] == ';')) {
      ++end;
    }
    if (end < bytes.size() && (bytes[end] == 'H' || bytes[end] == 'f' || bytes[end] == 'J')) {
      return true;
    }
  }
  return false;
}

ScreenForm FormFor(const NodeView& node) {
  return node.CallerIsTeletype() ? ScreenForm::kPlain : ScreenForm::kAnsi;
}

}  // namespace

int ShowTextScreen(NodeView& node, std::string_view data) {
  const auto words = Words(data);
  if (words.empty()) return 0;
  const auto& name = words[0];
  const auto file = FindTextScreen(node.system_directory(), name, FormFor(node));
  if (!file) {
    node.Log("Text screen " + name + " not found (.ANS or .ASC in the system directory)");
    return 0;
  }
  const auto bytes = ReadTextScreen(*file);
  if (!bytes) {
    node.Log("Text screen " + file->string() + " cannot be read");
    return 0;
  }
  node.Show(ShownPartOfScreen(*bytes));
  return 1;
}

bool ShowBoardScreen(NodeView& node, std::string_view name) {
  const auto file = FindTextScreen(node.system_directory(), name, FormFor(node));
  const auto bytes = file ? ReadTextScreen(*file) : std::nullopt;
  if (bytes) node.Show(ShownPartOfScreen(*bytes));
  return bytes.has_value();
}

std::string TextScreenLines(const fs::path& system_directory, std::string_view name,
                            const ChannelTerminal& terminal, int columns) {
  const auto file = FindTextScreen(system_directory, name,
                                   terminal.teletype ? ScreenForm::kPlain : ScreenForm::kAnsi);
  const auto bytes = file ? ReadTextScreen(*file) : std::nullopt;
  if (!bytes) return {};
  const std::string_view shown = ShownPartOfScreen(*bytes);
  if (terminal.teletype) return TeletypeText(terminal.charset).Print(shown);
  ScreenModel screen;
  AnsiInterpreter(screen).Write(shown);
  TerminalRenderer renderer(terminal.charset, terminal.dialect);
  renderer.Resize(columns, ScreenModel::kRows);
  // Drawn as on a PC: a screen that clears or places its text starts on a cleared screen, its
  // rows where it put them.
  return (PlacesText(shown) ? "\x1b[2J\x1b[H" : "") + renderer.LastPage(screen);
}

}  // namespace kestovar::board
