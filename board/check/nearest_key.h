#pragma once
// The real key a misspelt one was probably meant to be.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/check/checked_keys.h"

namespace kestovar::board {

// The edits (a letter added, dropped, changed, or two neighbours swapped) that turn `a` into
// `b`, ASCII letters compared in either case.
std::size_t EditDistance(std::string_view a, std::string_view b);

// The key closest to `written`, the first in reading order on a tie, if it is close enough to be
// a slip of the finger: at most 2 edits, or a quarter of the name for a long one.
std::optional<std::string> NearestKey(std::string_view written,
                                      const std::vector<CheckedKey>& keys);

}  // namespace kestovar::board
