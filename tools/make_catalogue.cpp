// Builds KESTOVAR.DAT, the menu-function catalogue the sysop screen's picker reads, from a text
// list of this board's menu functions: one "NUMBER NAME" per line, '#' starts a comment.
//   kestovar_catalogue LIST OUTPUT
// The picker lists records 0, 1, 2, ... up to the first empty one, so every number below the
// highest listed one gets a record; numbers the list leaves out are named as not on this board.
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

constexpr std::size_t kSize = 4600;
constexpr std::size_t kFirstRecord = 200;
constexpr std::size_t kRecordSize = 40;
constexpr int kRecords = 110;
constexpr const char* kHeader = "Kestovar menu-function catalogue\r\n\x1a";
constexpr const char* kMissing = "(not on this board)";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: kestovar_catalogue LIST OUTPUT\n";
    return 2;
  }
  std::ifstream list(argv[1]);
  if (!list) {
    std::cerr << argv[1] << ": cannot be read\n";
    return 1;
  }
  std::array<std::string, kRecords> names;
  int highest = -1;
  int line_number = 0;
  for (std::string line; std::getline(list, line);) {
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    std::istringstream in(line);
    int number = -1;
    std::string name;
    in >> number;
    std::getline(in >> std::ws, name);
    // The last record must stay empty: it ends the list.
    if (!in.eof() && in.fail()) number = -1;
    if (number < 0 || number >= kRecords - 1 || name.empty() || name.size() >= kRecordSize) {
      std::cerr << argv[1] << " line " << line_number
                << ": expected a number from 0 to 108 and a name of 1 to 39 characters\n";
      return 1;
    }
    names[static_cast<std::size_t>(number)] = name;
    if (number > highest) highest = number;
  }
  std::array<char, kSize> image{};
  std::memcpy(image.data(), kHeader, std::strlen(kHeader));
  for (int n = 0; n <= highest; ++n) {
    const std::string& name = names[static_cast<std::size_t>(n)];
    const std::string shown = name.empty() ? kMissing : name;
    std::memcpy(image.data() + kFirstRecord + kRecordSize * static_cast<std::size_t>(n),
                shown.data(), shown.size());
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(image.data(), static_cast<std::streamsize>(image.size()));
  out.close();
  if (!out) {
    std::cerr << argv[2] << ": cannot be written\n";
    return 1;
  }
  return 0;
}
