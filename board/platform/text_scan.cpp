/*
 * Finds the first byte at which plain text stops, 16 bytes at a time where SSE2 is available and
 * singly for the rest.
 */
#include "board/platform/text_scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestovar::board {
namespace {

bool IsLineSpecial(char c) {
  return c == '\n' || c == '\r' || c == kCtrlZ;
}

}  // namespace

std::size_t FindLineSpecial(const char* bytes, std::size_t size) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i sub = _mm_set1_epi8(kCtrlZ);
  for (; i + 16 <= size; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)),
                                      _mm_cmpeq_epi8(v, sub));
    const int bits = _mm_movemask_epi8(hits);
    // Bit k of the mask stands for byte k of the block, so hits at bytes 3 and 9 give 0x208, whose
    // lowest set bit yields 3.
    if (bits != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(bits)));
  }
#endif
  for (; i < size; ++i) {
    if (IsLineSpecial(bytes[i])) return i;
  }
  return size;
}

}  // namespace kestovar::board
