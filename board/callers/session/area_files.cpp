#include "board/callers/session/area_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "board/charset/text.h"
#include "board/platform/dos_name.h"
#include "board/platform/short_names.h"

namespace kestovar::board {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kListName = "FILES.BBS";

std::string Folded(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// FILES.BBS's descriptions by the name each line starts with (in upper case): the first word,
// or a name in double quotes. A line starting with a blank goes on the line before and is left
// out here.
std::map<std::string, std::string> ReadDescriptions(const fs::path& list) {
  std::map<std::string, std::string> descriptions;
  std::ifstream file(list, std::ios::binary);
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == ' ' || line.front() == '\t') continue;
    std::string_view rest = line;
    std::string name;
    if (rest.front() == '"' && rest.find('"', 1) != rest.npos) {
      const auto close = rest.find('"', 1);
      name = std::string(rest.substr(1, close - 1));
      rest.remove_prefix(close + 1);
    } else {
      const auto blank = rest.find_first_of(" \t");
      name = std::string(rest.substr(0, blank));
      rest.remove_prefix(blank == rest.npos ? rest.size() : blank);
    }
    // Shown as text: a control byte (an escape sequence's start among them) is no part of it.
    std::string description(Trim(rest, " \t"));
    for (char& c : description) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte == 0x7F) c = '?';
    }
    descriptions.emplace(Folded(name), std::move(description));
  }
  return descriptions;
}

}  // namespace

std::vector<AreaFile> ReadAreaFiles(const fs::path& folder) {
  std::vector<std::string> names;
  std::optional<fs::path> list;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (EqualsNoCase(name, kListName)) list = it->path();
    names.push_back(name);
  }
  const std::vector<std::string_view> views(names.begin(), names.end());
  const auto dos_names = DosNamesOf(views);
  const auto descriptions = list ? ReadDescriptions(*list) : std::map<std::string, std::string>{};
  std::vector<AreaFile> files;
  for (std::size_t i = 0; i < names.size(); ++i) {
    struct stat info;
    const bool hidden = names[i].front() == '.';
    if (hidden || EqualsNoCase(names[i], kListName)) continue;
    if (stat((folder / names[i]).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    AreaFile file{
        dos_names[i], names[i], static_cast<std::uint64_t>(info.st_size), info.st_mtime, {}};
    // A line names its file by its DOS name or by its long name.
    for (const auto& key : {Folded(dos_names[i]), Folded(SafeCp437Name(names[i]))}) {
      if (const auto found = descriptions.find(key); found != descriptions.end()) {
        file.description = found->second;
        break;
      }
    }
    files.push_back(std::move(file));
  }
  std::sort(files.begin(), files.end(), [](const AreaFile& a, const AreaFile& b) {
    return Folded(a.dos_name) < Folded(b.dos_name);
  });
  return files;
}

std::vector<const FileArea*> AreasFor(const BoardSettings& settings, std::int16_t level) {
  std::vector<const FileArea*> areas;
  for (const auto& area : settings.file_areas) {
    if (level >= area.level) areas.push_back(&area);
  }
  return areas;
}

}  // namespace kestovar::board
