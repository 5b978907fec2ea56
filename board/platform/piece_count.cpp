/*
 * Counts the pieces of at most kPieceChars characters that lines of text break into, until the
 * tally has as many as wanted or the text ends at a Ctrl-Z. A scan turns each 64-byte chunk into
 * bit masks; FastStep counts the common chunk, and TallyChunk takes those where the count may be
 * reached or the text ends. TallyChunks handles whole chunks and leaves the rest to
 * TallyShortChunk. An open line carries over through line_start in the shared PieceTally, so
 * chunks must come in text order.
 */
#include "board/platform/piece_count.h"

#include <bit>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace kestovar::board {
namespace {

// Bit i stands for byte i of the chunk, so the lowest set bit is the earliest match.
struct ChunkMasks {
  std::uint64_t line_feeds = 0;
  std::uint64_t ctrl_z = 0;
};

// Ends the tally inside the current line, after the pieces that are still wanted.
[[gnu::always_inline]] inline void EndInsideLine(PieceTally& tally) {
  const auto room = static_cast<std::uint64_t>(tally.count - tally.done);
  tally.done = tally.count;
  tally.over = true;
  // With 79-character pieces, a line starting at 100 and room for 2 resumes at 100 + 2 * 79 = 258.
  tally.resume = tally.line_start + room * kPieceChars;
}

// Drops the pieces of the line whose break is at chunk[index].
[[gnu::always_inline]] inline void TakeEndedLine(const char* chunk, unsigned index,
                                                 std::uint64_t offset, PieceTally& tally) {
  const std::uint64_t line_feed = offset + index;
  const std::uint64_t length = line_feed - tally.line_start;
  std::uint64_t pieces = 1;
  if (length >= kPieceChars) {
    // The carriage return before a line feed is no text. At index 0 this reads the byte before the
    // chunk, which must still be in memory.
    const std::uint64_t chars = length - (chunk[static_cast<int>(index) - 1] == '\r' ? 1 : 0);
    // A line that fills its pieces exactly gets one more, empty piece: 78 characters give 1, 79
    // give 2.
    pieces = chars / kPieceChars + 1;
  }
  if (pieces > static_cast<std::uint64_t>(tally.count - tally.done)) {
    EndInsideLine(tally);
    return;
  }
  tally.done += static_cast<std::int64_t>(pieces);
  tally.line_start = line_feed + 1;
  if (tally.done == tally.count) {
    tally.over = true;
    tally.resume = tally.line_start;
  }
}

// One chunk: two line feeds in it are less than 79 characters apart, so only the first line
// that ends in it can give more than one piece; the others give one each.
[[gnu::always_inline]] inline void TallyChunk(const char* chunk, ChunkMasks masks,
                                              std::uint64_t offset, std::size_t length,
                                              PieceTally& tally) {
  std::uint64_t feeds = masks.line_feeds;
  const int text_end = masks.ctrl_z != 0 ? std::countr_zero(masks.ctrl_z) : 64;
  // Line feeds after the Ctrl-Z do not count. The test also avoids a shift by 64, which is
  // undefined.
  if (text_end < 64) feeds &= (std::uint64_t{1} << text_end) - 1;
  if (feeds != 0) {
    TakeEndedLine(chunk, static_cast<unsigned>(std::countr_zero(feeds)), offset, tally);
    if (tally.over) return;
    feeds &= feeds - 1;
    const std::int64_t short_lines = std::popcount(feeds);
    const std::int64_t room = tally.count - tally.done;
    if (short_lines >= room) {
      // Drops room - 1 feeds so that the lowest one left ends the last wanted line: with feeds at
      // 10, 20 and 30 and room 2, only 10 goes and the tally resumes at offset + 21.
      for (std::int64_t i = 1; i < room; ++i) feeds &= feeds - 1;
      tally.done = tally.count;
      tally.over = true;
      tally.resume = offset + static_cast<unsigned>(std::countr_zero(feeds)) + 1;
      return;
    }
    if (short_lines > 0) {
      tally.done += short_lines;
      tally.line_start = offset + static_cast<unsigned>(64 - std::countl_zero(feeds));
    }
  }
  if (text_end < 64) {
    TallyTextEnd(offset + static_cast<unsigned>(text_end), tally);
    return;
  }
  // A line already longer than the pieces still wanted: they end inside it, whatever follows.
  const std::uint64_t line_so_far = offset + length - tally.line_start;
  // It takes one character more than the pieces hold, since the last could be the carriage return
  // of a line end: with room 2, 158 characters wait for what follows and 159 end here.
  if (line_so_far > 0 &&
      (line_so_far - 1) / kPieceChars >= static_cast<std::uint64_t>(tally.count - tally.done)) {
    EndInsideLine(tally);
  }
}

[[gnu::always_inline]] inline ChunkMasks ScanPortable(const char* bytes) {
  ChunkMasks masks;
  for (int i = 0; i < 64; ++i) {
    masks.line_feeds |= std::uint64_t{bytes[i] == '\n'} << i;
    masks.ctrl_z |= std::uint64_t{bytes[i] == kCtrlZ} << i;
  }
  return masks;
}

#if defined(__x86_64__)
[[gnu::always_inline]] inline ChunkMasks ScanSse2(const char* bytes) {
  ChunkMasks masks;
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i sub = _mm_set1_epi8(kCtrlZ);
  __m128i any_sub = _mm_setzero_si128();
  for (int part = 0; part < 4; ++part) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
    const auto bits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
    masks.line_feeds |= std::uint64_t{bits} << (16 * part);
    any_sub = _mm_or_si128(any_sub, _mm_cmpeq_epi8(v, sub));
  }
  // The vectors only tell that there is a Ctrl-Z; it ends the tally, so this slower scan for its
  // place runs at most once per tally.
  if (_mm_movemask_epi8(any_sub) != 0) masks.ctrl_z = ScanPortable(bytes).ctrl_z;
  return masks;
}

[[gnu::always_inline, gnu::target("avx2")]] inline ChunkMasks ScanAvx2(const char* bytes) {
  ChunkMasks masks;
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i sub = _mm256_set1_epi8(kCtrlZ);
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32));
  // Movemask gives a signed int; without the cast to 32 unsigned bits, a match in byte 31 would
  // fill the upper half of the mask with ones.
  const auto low_bits =
      static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, lf)));
  const auto high_bits =
      static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, lf)));
  masks.line_feeds = std::uint64_t{high_bits} << 32 | low_bits;
  const __m256i any_sub =
      _mm256_or_si256(_mm256_cmpeq_epi8(low, sub), _mm256_cmpeq_epi8(high, sub));
  if (!_mm256_testz_si256(any_sub, any_sub)) masks.ctrl_z = ScanPortable(bytes).ctrl_z;
  return masks;
}
#endif

// The common chunk, with the tally in registers: no Ctrl-Z, and fewer pieces than are still
// wanted. False when the chunk needs the exact treatment of TallyChunk.
[[gnu::always_inline]] inline bool FastStep(const char* chunk, ChunkMasks masks,
                                            std::uint64_t offset, std::uint64_t& line_start,
                                            std::int64_t& room) {
  if (masks.ctrl_z != 0) return false;
  const std::uint64_t feeds = masks.line_feeds;
  if (feeds == 0) {
    const std::uint64_t line_so_far = offset + kTallyChunk - line_start;
    return (line_so_far - 1) / kPieceChars < static_cast<std::uint64_t>(room);
  }
  const auto first = static_cast<unsigned>(std::countr_zero(feeds));
  const std::uint64_t length = offset + first - line_start;
  // The & does not short-circuit, so chunk[-1] is read whenever the chunk starts with a line feed,
  // even after a short line; the byte before the first chunk must be readable.
  const std::uint64_t cr = (length >= kPieceChars) & (chunk[static_cast<int>(first) - 1] == '\r');
  // The popcount supplies the + 1 that TakeEndedLine adds for a line: a first line of 200
  // characters and two short ones give 2 + 3 = 5.
  const auto pieces = static_cast<std::int64_t>((length - cr) / kPieceChars) + std::popcount(feeds);
  // Equality is left to TallyChunk, which finds where to resume. Room thus stays at 1 or more, and
  // the tail after the last feed, under 64 characters, cannot use it up.
  if (pieces >= room) return false;
  room -= pieces;
  line_start = offset + static_cast<unsigned>(64 - std::countl_zero(feeds));
  return true;
}

// The loop is written out for each scan, so that each is compiled for its instruction set.
#define KESTOVAR_TALLY_LOOP(SCAN)                                             \
  std::uint64_t line_start = tally.line_start;                                \
  std::int64_t room = tally.count - tally.done;                               \
  std::size_t at = 0;                                                         \
  for (; at + kTallyChunk <= size; at += kTallyChunk) {                       \
    const ChunkMasks masks = SCAN(bytes + at);                                \
    if (FastStep(bytes + at, masks, offset + at, line_start, room)) continue; \
    tally.line_start = line_start;                                            \
    tally.done = tally.count - room;                                          \
    TallyChunk(bytes + at, masks, offset + at, kTallyChunk, tally);           \
    line_start = tally.line_start;                                            \
    room = tally.count - tally.done;                                          \
    if (tally.over) return at + kTallyChunk;                                  \
  }                                                                           \
  tally.line_start = line_start;                                              \
  tally.done = tally.count - room;                                            \
  return at;

#if defined(__x86_64__)
[[gnu::target("avx2,popcnt,bmi,lzcnt")]] std::size_t TallyAvx2(const char* bytes, std::size_t size,
                                                               std::uint64_t offset,
                                                               PieceTally& tally){
    KESTOVAR_TALLY_LOOP(ScanAvx2)}

std::size_t TallySse2(const char* bytes, std::size_t size, std::uint64_t offset,
                      PieceTally& tally){KESTOVAR_TALLY_LOOP(ScanSse2)}
#endif

std::size_t
    TallyPortable(const char* bytes, std::size_t size, std::uint64_t offset, PieceTally& tally) {
  KESTOVAR_TALLY_LOOP(ScanPortable)
}

#if defined(__x86_64__)
// LZCNT is bit 5 of ECX in CPUID leaf 80000001h (asked directly: not every compiler's
// __builtin_cpu_supports knows its name).
bool HasLzcnt() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid(0x80000001u, &eax, &ebx, &ecx, &edx) != 0 && (ecx & (1u << 5)) != 0;
}

bool HasAvx2() {
  // A processor without LZCNT runs that instruction as BSR and gives another number without a
  // fault, so it must be checked too.
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
         __builtin_cpu_supports("bmi") && HasLzcnt();
}

// The processor's answer does not change, and CPUID costs microseconds in a virtual machine: ask
// once (a read-only fact, not state).
bool Avx2Usable() {
  static const bool usable = HasAvx2();
  return usable;
}
#endif

}  // namespace

// Ask this before passing kAvx2 to TallyChunks, which does not check the processor for a path
// named outright.
bool TallyPathAvailable(TallyPath path) {
  switch (path) {
    case TallyPath::kBest:
    case TallyPath::kPortable:
      return true;
#if defined(__x86_64__)
    case TallyPath::kAvx2:
      return Avx2Usable();
    case TallyPath::kSse2:
      return true;
#else
    case TallyPath::kAvx2:
    case TallyPath::kSse2:
      return false;
#endif
  }
  return false;
}

// Returns the bytes consumed, in whole chunks: 200 bytes give 192 unless the tally ends sooner,
// and the last 8 are left for TallyShortChunk.
std::size_t TallyChunks(const char* bytes, std::size_t size, std::uint64_t offset,
                        PieceTally& tally, TallyPath path) {
#if defined(__x86_64__)
  if (path == TallyPath::kBest) path = Avx2Usable() ? TallyPath::kAvx2 : TallyPath::kSse2;
  if (path == TallyPath::kAvx2) return TallyAvx2(bytes, size, offset, tally);
  if (path == TallyPath::kSse2) return TallySse2(bytes, size, offset, tally);
#endif
  return TallyPortable(bytes, size, offset, tally);
}

// All 64 bytes are scanned whatever `valid` says, so those past it must be readable and hold no
// line feed or Ctrl-Z; `valid` only bounds the length of the open line.
bool TallyShortChunk(const char* bytes, std::size_t valid, std::uint64_t offset,
                     PieceTally& tally) {
  TallyChunk(bytes, ScanPortable(bytes), offset, valid, tally);
  return tally.over;
}

void TallyTextEnd(std::uint64_t text_end, PieceTally& tally) {
  const std::uint64_t chars = text_end - tally.line_start;
  // Rounds up, unlike a line with a break: 79 characters give 1 piece, 80 give 2, and an empty
  // rest gives none.
  const std::uint64_t pieces = (chars + kPieceChars - 1) / kPieceChars;
  if (pieces > static_cast<std::uint64_t>(tally.count - tally.done)) {
    EndInsideLine(tally);
    return;
  }
  tally.done += static_cast<std::int64_t>(pieces);
  tally.over = true;
  tally.resume = text_end;
}

}  // namespace kestovar::board
