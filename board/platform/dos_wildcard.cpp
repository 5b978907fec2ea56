/*
 * Matches names against DOS patterns by a plain glob first, then, for names without a dot, once
 * more with the pattern's final ".*" or "." cut off.
 */
#include "board/platform/dos_wildcard.h"

namespace kestovar::board {
namespace {

char FoldAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// '*' and '?' matching with one step of backtracking to the last star (linear in practice).
bool Glob(std::string_view pattern, std::string_view name) {
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = std::string_view::npos;
  std::size_t star_name = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_name = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || FoldAscii(pattern[p]) == FoldAscii(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      // A mismatch after a star lets the star take one more character and retries: "*ab" on "aab"
      // fails at the second "a", then matches from there. Earlier stars need no retry.
      p = star + 1;
      n = ++star_name;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool HasDot(std::string_view name) {
  return name.find('.') != std::string_view::npos;
}

}  // namespace

bool HasDosWildcard(std::string_view pattern) {
  return pattern.find_first_of("*?") != std::string_view::npos;
}

bool MatchesDosWildcard(std::string_view pattern, std::string_view name) {
  if (pattern == "*.*" || pattern == "*") return true;
  if (Glob(pattern, name)) return true;
  if (HasDot(name)) return false;
  // A name without a dot has an empty extension, so "README.*" and "README." both match "README",
  // while a name with a dot has already been refused.
  if (pattern.ends_with(".*")) return Glob(pattern.substr(0, pattern.size() - 2), name);
  if (pattern.size() > 1 && pattern.ends_with('.') && !pattern.ends_with("..")) {
    return Glob(pattern.substr(0, pattern.size() - 1), name);
  }
  return false;
}

}  // namespace kestovar::board
