#include "board/functions/menu_function_text.h"

#include <sstream>

#include "board/charset/text.h"
#include "board/node/node_view.h"

namespace kestovar::board {

namespace fs = std::filesystem;

std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::istringstream in{std::string(text)};
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::vector<std::string> QuotedWords(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false;  // inside double quotes, where a blank is part of the name
  bool started = false;
  for (const char c : text) {
    if (c == '"') {
      quoted = !quoted;
      started = true;
    } else if (c == ' ' && !quoted) {
      if (started && !word.empty()) words.push_back(word);
      word.clear();
      started = false;
    } else {
      word.push_back(c);
      started = true;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

std::string TypedPath(std::string_view typed) {
  return Cp437ToUtf8(typed);
}

std::string ShownName(const std::string& name) {
  std::string shown = Utf8ToCp437(name).value_or(name);
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  }
  return shown;
}

void Say(NodeView& node, std::string_view text) {
  node.Show(text);
}

// The texts are shown apart: joining them trips a false warning of g++ 12.
void SayLine(NodeView& node, std::string_view first, std::string_view second) {
  node.Show("\n");
  node.Show(first);
  node.Show(second);
}

}  // namespace kestovar::board
