#include "board/platform/short_names.h"

#include <dirent.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "board/charset/text.h"
#include "board/platform/dos_name.h"

namespace kestovar::board {
namespace {

constexpr std::size_t kBaseLength = 8;
constexpr std::size_t kExtensionLength = 3;
constexpr std::string_view kRefused = " \"*+,/:;<=>?[\\]|";

// A byte that may stand in a DOS name (the PC character set's letters from 80h included).
bool TakenByDos(unsigned char byte) {
  return byte > 0x20 && byte != 0x7F && kRefused.find(static_cast<char>(byte)) == kRefused.npos;
}

// The characters of `part` as an alias holds them: blanks and dots left out, letters in upper
// case, a character DOS refuses as "_".
std::string AliasCharacters(std::string_view part) {
  std::string out;
  for (const char c : part) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == ' ' || byte == '.') continue;
    if (byte >= 'a' && byte <= 'z') {
      out.push_back(static_cast<char>(byte - 'a' + 'A'));
    } else {
      out.push_back(TakenByDos(byte) ? c : '_');
    }
  }
  return out;
}

// The name in upper case, for names compared as DOS compares them.
std::string Folded(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The first alias of `pc_name`, ~1 up, that no name in `taken` holds yet. The fewer characters
// of the base an alias keeps, the more digits its number may have; `next` keeps, for each stem
// an alias is made of (the base as cut, the extension, the number of digits), the number to try
// first, so that a directory of many names of one stem is named in one pass.
std::string MakeAlias(std::string_view pc_name, const std::unordered_set<std::string>& taken,
                      std::unordered_map<std::string, int>& next) {
  std::string_view name = pc_name;
  while (!name.empty() && name.front() == '.') name.remove_prefix(1);
  const auto dot = name.rfind('.');
  std::string base = AliasCharacters(name.substr(0, dot));
  std::string extension = dot == name.npos ? std::string() : AliasCharacters(name.substr(dot + 1));
  if (base.empty()) base = "_";
  if (extension.size() > kExtensionLength) extension.resize(kExtensionLength);
  const std::string tail = extension.empty() ? "" : "." + extension;
  int first = 1;
  for (std::size_t digits = 1; digits < kBaseLength; ++digits) {
    const int limit = first * 10;
    const std::string stem = base.substr(0, kBaseLength - 1 - digits);
    int& number = next.try_emplace(stem + tail + "#" + std::to_string(digits), first).first->second;
    for (; number < limit; ++number) {
      std::string alias = stem + "~" + std::to_string(number) + tail;
      if (!taken.contains(alias)) {
        ++number;
        return alias;
      }
    }
    first = limit;
  }
  return "~" + tail;  // more than ten million names of one stem: none left
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

std::vector<std::string> NamesIn(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, DirCloser> dir(opendir(directory.empty() ? "." : directory.c_str()));
  if (!dir) return names;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  return names;
}

}  // namespace

bool FitsDosName(std::string_view pc_name) {
  const auto dot = pc_name.find('.');
  const std::string_view base = pc_name.substr(0, dot);
  const std::string_view extension = dot == pc_name.npos ? "" : pc_name.substr(dot + 1);
  if (base.empty() || base.size() > kBaseLength || extension.size() > kExtensionLength) {
    return false;
  }
  if (extension.find('.') != extension.npos) return false;
  const auto takes = [](char c) { return TakenByDos(static_cast<unsigned char>(c)); };
  return std::all_of(base.begin(), base.end(), takes) &&
         std::all_of(extension.begin(), extension.end(), takes);
}

std::vector<std::string> DosNamesOf(const std::vector<std::string_view>& linux_names,
                                    std::vector<bool>* aliased) {
  std::vector<std::string> names(linux_names.size());
  std::unordered_set<std::string> taken;  // in upper case
  taken.reserve(linux_names.size());
  bool all_fit = true;
  for (std::size_t i = 0; i < linux_names.size(); ++i) {
    names[i] = SafeCp437Name(linux_names[i]);
    all_fit = all_fit && FitsDosName(names[i]) && taken.insert(Folded(names[i])).second;
  }
  if (aliased) aliased->assign(linux_names.size(), false);
  if (all_fit) return names;  // the common case: nothing to give an alias
  // In the order of the Linux names, whatever the order of the directory.
  std::vector<std::size_t> order(linux_names.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return linux_names[a] < linux_names[b]; });
  taken.clear();
  std::vector<std::size_t> to_alias;
  for (const std::size_t i : order) {
    if (FitsDosName(names[i]) && taken.insert(Folded(names[i])).second) continue;
    to_alias.push_back(i);
  }
  std::unordered_map<std::string, int> next;
  for (const std::size_t i : to_alias) {
    names[i] = MakeAlias(names[i], taken, next);
    taken.insert(names[i]);
    if (aliased) (*aliased)[i] = true;
  }
  return names;
}

std::string DosNameIn(const std::filesystem::path& directory, std::string_view linux_name) {
  std::string shown = SafeCp437Name(linux_name);
  if (FitsDosName(shown)) return shown;
  const auto names = NamesIn(directory);
  const std::vector<std::string_view> views(names.begin(), names.end());
  const auto dos_names = DosNamesOf(views);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == linux_name) return dos_names[i];
  }
  return shown;
}

std::optional<std::string> FindAlias(const std::filesystem::path& directory,
                                     std::string_view alias) {
  if (alias.find('~') == alias.npos) return std::nullopt;  // every alias holds one
  const auto names = NamesIn(directory);
  const std::vector<std::string_view> views(names.begin(), names.end());
  const auto dos_names = DosNamesOf(views);
  const std::string wanted = Folded(alias);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (dos_names[i] == wanted && SafeCp437Name(names[i]) != dos_names[i]) return names[i];
  }
  return std::nullopt;
}

}  // namespace kestovar::board
