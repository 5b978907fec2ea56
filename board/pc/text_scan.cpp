/*
 * Finds line ends and Ctrl-Z in text, 16 bytes at a time where SSE2 is available and byte by byte
 * elsewhere, with the same results. One scan stops at the first special byte; the other marks the
 * places in a 64-byte chunk as bit masks.
 */
#include "board/pc/text_scan.h"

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
    // The count of trailing zeros is undefined for 0, hence the test. With i = 16 and a line feed
    // at byte 3 of the block, bits is 8 and the result 19.
    if (bits != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(bits)));
  }
#endif
  for (; i < size; ++i) {
    if (IsLineSpecial(bytes[i])) return i;
  }
  return size;
}

// All 64 bytes must be readable, since no size is taken.
ChunkMasks ScanChunk(const char* bytes64) {
  ChunkMasks masks;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i sub = _mm_set1_epi8(kCtrlZ);
  __m128i any_sub = _mm_setzero_si128();
  for (int part = 0; part < 4; ++part) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes64 + 16 * part));
    const auto bits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
    // Widened to 64 bits before the shift, which reaches 48 for the last part.
    masks.line_feeds |= std::uint64_t{bits} << (16 * part);
    any_sub = _mm_or_si128(any_sub, _mm_cmpeq_epi8(v, sub));
  }
  if (_mm_movemask_epi8(any_sub) == 0) return masks;
#else
  for (int i = 0; i < 64; ++i) {
    if (bytes64[i] == '\n') masks.line_feeds |= std::uint64_t{1} << i;
  }
#endif
  for (int i = 0; i < 64; ++i) {
    if (bytes64[i] == kCtrlZ) masks.ctrl_z |= std::uint64_t{1} << i;
  }
  return masks;
}

}  // namespace kestovar::board
