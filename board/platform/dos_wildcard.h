#pragma once
// DOS wildcard patterns.
#include <string_view>

namespace kestovar::board {

// True when `name` (PC character set) matches the DOS `pattern`, letters a-z compared without
// regard to case. "*" matches any run of characters, dots included, and "?" exactly one
// character. "*.*" matches every name. As on DOS, a pattern ending in ".*" also matches a name
// without any dot ("README.*" finds "README"), and a pattern ending in a lone "." matches names
// without any dot ("*." finds the names that have no extension).
bool MatchesDosWildcard(std::string_view pattern, std::string_view name);

// True when the pattern holds "*" or "?".
bool HasDosWildcard(std::string_view pattern);

}  // namespace kestovar::board
