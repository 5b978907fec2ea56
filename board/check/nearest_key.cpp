/*
 * Measures how far apart two key names are with a row-by-row edit distance table, and picks the
 * known key nearest to a misspelt one.
 */
#include "board/check/nearest_key.h"

#include <algorithm>
#include <vector>

namespace kestovar::board {
namespace {

char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::size_t EditDistance(std::string_view a, std::string_view b) {
  // Three rows of the table: two before the current one, for the swap of neighbours.
  std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const bool same = Lower(a[i - 1]) == Lower(b[j - 1]);
      current[j] =
          std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (same ? 0 : 1)});
      // The last two letters match crosswise, so one edit on top of the cell two rows and two
      // columns back suffices: TVBraX to TVBarX costs 1, not 2.
      if (i > 1 && j > 1 && Lower(a[i - 1]) == Lower(b[j - 2]) &&
          Lower(a[i - 2]) == Lower(b[j - 1])) {
        current[j] = std::min(current[j], before[j - 2] + 1);
      }
    }
    // Rotates the rows; the oldest becomes `current`, whose cells are all overwritten in the next
    // round.
    std::swap(before, previous);
    std::swap(previous, current);
  }
  return previous[b.size()];
}

std::optional<std::string> NearestKey(std::string_view written,
                                      const std::vector<CheckedKey>& keys) {
  const std::size_t allowed = std::max<std::size_t>(2, written.size() / 4);
  std::optional<std::string> nearest;
  // Starting one above the limit lets the strict comparison below both enforce the limit and keep
  // the first key on a tie.
  std::size_t best = allowed + 1;
  for (const CheckedKey& key : keys) {
    const std::size_t distance = EditDistance(written, key.name);
    if (distance < best) {
      best = distance;
      nearest = key.name;
    }
  }
  return nearest;
}

}  // namespace kestovar::board
