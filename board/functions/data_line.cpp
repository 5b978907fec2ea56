#include "board/functions/data_line.h"

#include <cctype>

#include "board/charset/text.h"

namespace kestovar::board {
namespace {

constexpr std::string_view kBlanks = " \t";

bool IsOption(std::string_view word) {
  return word.size() == 2 && word[0] == '/' && std::isalpha(static_cast<unsigned char>(word[1]));
}

bool IsFileOption(std::string_view text) {
  return text.size() >= 3 && text[0] == '/' && (text[1] == 'F' || text[1] == 'f') && text[2] == '=';
}

// The next piece of `rest` and what follows it: a blank-separated word, or a whole /F=PATH.
std::string_view TakePiece(std::string_view& rest) {
  const auto begin = rest.find_first_not_of(kBlanks);
  if (begin == std::string_view::npos) {
    rest = {};
    return {};
  }
  rest.remove_prefix(begin);
  if (rest.front() == '"') {  // a name with its blanks, as the quotes hold it
    const std::size_t close = rest.find('"', 1);
    const std::string_view piece =
        rest.substr(1, close == std::string_view::npos ? rest.npos : close - 1);
    rest.remove_prefix(close == std::string_view::npos ? rest.size() : close + 1);
    return piece.empty() ? TakePiece(rest) : piece;
  }
  std::size_t end = IsFileOption(rest) ? rest.find(" /") : rest.find_first_of(kBlanks);
  if (end == std::string_view::npos) end = rest.size();
  const std::string_view piece = TrimEnd(rest.substr(0, end));
  rest.remove_prefix(end);
  return piece;
}

}  // namespace

std::vector<std::string> DownloadNames(std::string_view data) {
  std::vector<std::string> names;
  for (std::string_view piece = TakePiece(data); !piece.empty(); piece = TakePiece(data)) {
    if (IsFileOption(piece)) {
      if (piece.size() > 3) names.emplace_back(piece.substr(3));
    } else if (!IsOption(piece)) {
      names.emplace_back(piece);
    }
  }
  return names;
}

// Options may stand before and after the directory; what lies between them, blanks and all, is
// the directory.
UploadLine ParseUploadLine(std::string_view data) {
  UploadLine line;
  const auto take_option = [&line](std::string_view word) {
    if (!IsOption(word)) return false;
    if (word[1] == 'D' || word[1] == 'd') line.describe = false;
    return true;
  };
  while (true) {
    data = Trim(data);
    const auto first_blank = data.find_first_of(kBlanks);
    if (take_option(data.substr(0, first_blank))) {
      data.remove_prefix(first_blank == std::string_view::npos ? data.size() : first_blank);
      continue;
    }
    const auto last_blank = data.find_last_of(kBlanks);
    if (last_blank != std::string_view::npos && take_option(data.substr(last_blank + 1))) {
      data = data.substr(0, last_blank);
      continue;
    }
    break;
  }
  line.directory = std::string(data);
  return line;
}

}  // namespace kestovar::board
