#include "board/functions/show_text_screen.h"

#include "board/functions/menu_function_text.h"
#include "board/node/node_view.h"
#include "board/screen/ansi_interpreter.h"
#include "board/system/text_screen.h"

namespace kestovar::board {

namespace fs = std::filesystem;

namespace {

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
  return renderer.LastPage(screen);
}

}  // namespace kestovar::board
