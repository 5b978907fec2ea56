// DOS names, wildcards and paths over arbitrary bytes. Input: three parts split at zero bytes,
// a wildcard pattern, a name and a DOS path. Checked:
//   - a name without wildcards matches itself, "*" and "*.*" match every name, and the case of
//     the letters a-z of the name never changes a match;
//   - the safe form of a name holds no control byte and is no longer than the name;
//   - a name matches its own Linux spelling;
//   - a path resolves on a small tree (C: its root, D: its folder "Sub"), and a path made of the
//     tree's names in any case resolves to that very entry;
//   - a directory search for the pattern (one component) gives only entries that match it.
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "board/platform/dos_name.h"
#include "board/platform/dos_wildcard.h"
#include "board/platform/linux_file_system.h"

namespace {

namespace fs = std::filesystem;
using kestovar::board::MatchesDosWildcard;

// The tree: Sub/ReadMe.txt, Sub/Deeper/, Notes.TXT and Caf\u00e9.txt.
constexpr std::array<std::string_view, 4> kEntries = {"Sub/ReadMe.txt", "Sub/Deeper/", "Notes.TXT",
                                                      "Caf\xC3\xA9.txt"};
// The same names as the module writes them, in the PC character set.
constexpr std::array<std::string_view, 4> kDosNames = {"SUB\\README.TXT", "sub\\deeper",
                                                       "notes.txt", "CAF\x82.TXT"};

class Tree {
 public:
  Tree() {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir != nullptr ? dir : "/tmp") + "/kestovar-path-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
    for (const std::string_view entry : kEntries) {
      const fs::path path = root_ / entry;
      fs::create_directories(entry.ends_with('/') ? path : path.parent_path());
      if (!entry.ends_with('/')) std::ofstream(path) << "x";
    }
  }
  ~Tree() { fs::remove_all(root_); }
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

std::string FlipCase(std::string_view text, std::uint64_t bits) {
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const char c = out[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (letter && (bits >> (i % 64) & 1) != 0) out[i] = static_cast<char>(c ^ 0x20);
  }
  return out;
}

void CheckNames(std::string_view pattern, std::string_view name, std::uint64_t bits) {
  if (kestovar::board::HasDosWildcard(pattern) != (pattern.find_first_of("*?") != pattern.npos)) {
    __builtin_trap();
  }
  if (!kestovar::board::HasDosWildcard(name) && !MatchesDosWildcard(name, name)) __builtin_trap();
  if (!MatchesDosWildcard("*", name) || !MatchesDosWildcard("*.*", name)) __builtin_trap();
  if (MatchesDosWildcard(pattern, name) != MatchesDosWildcard(pattern, FlipCase(name, bits))) {
    __builtin_trap();
  }
  const std::string safe = kestovar::board::SafeCp437Name(name);
  if (safe.size() > name.size()) __builtin_trap();
  for (const char c : safe) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) __builtin_trap();
  }
  if (!kestovar::board::SameNameIgnoringCase(name, kestovar::board::LinuxSpelling(name))) {
    __builtin_trap();
  }
}

void CheckPaths(const Tree& tree, std::string_view pattern, std::string_view dos_path,
                std::uint64_t bits) {
  kestovar::board::DriveTable drives{{{'C', tree.root()}, {'D', tree.root() / "Sub"}}};
  kestovar::board::LinuxFileSystem files(drives);
  const auto resolved = files.Resolve(dos_path);
  const bool unmapped = dos_path.size() >= 2 && dos_path[1] == ':' &&
                        ((dos_path[0] | 0x20) >= 'a' && (dos_path[0] | 0x20) <= 'z') &&
                        (dos_path[0] | 0x20) != 'c' && (dos_path[0] | 0x20) != 'd';
  if (resolved.has_value() == unmapped) __builtin_trap();
  files.FileExists(dos_path);

  for (std::size_t i = 0; i < kEntries.size(); ++i) {
    std::string entry(kEntries[i]);
    if (entry.ends_with('/')) entry.pop_back();
    const auto found = files.Resolve("C:\\" + FlipCase(kDosNames[i], bits >> i));
    if (!found || *found != tree.root() / entry) __builtin_trap();
  }

  if (pattern.empty() || pattern.find_first_of("\\/") != pattern.npos) return;
  kestovar::pc::DirEntry entry;
  const auto search = files.FindFirst("C:\\SUB\\" + std::string(pattern), 0x37, entry);
  for (int n = 0; search && n < 8; ++n) {
    if (entry.name != "." && entry.name != ".." && !MatchesDosWildcard(pattern, entry.name)) {
      __builtin_trap();
    }
    if (!search->FindNext(entry)) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = bits << 8 | data[i];
  std::array<std::string_view, 3> parts{};
  std::string_view rest(reinterpret_cast<const char*>(data + 8), size - 8);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::size_t cut = i + 1 < parts.size() ? rest.find('\0') : rest.npos;
    parts[i] = rest.substr(0, cut);
    rest = cut == rest.npos ? std::string_view() : rest.substr(cut + 1);
  }
  const auto& [pattern, name, dos_path] = parts;
  CheckNames(pattern, name, bits);
  const Tree tree;
  CheckPaths(tree, pattern, dos_path, bits);
  return 0;
}
