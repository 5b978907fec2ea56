#pragma once
// Counting the pieces of DOS text without copying it: the fast path of TextReader::SkipPieces.
// A piece is what fgets(buffer, 80) reads: a line of n characters and its break gives
// n / 79 + 1 pieces, a last line without a break ceil(n / 79). CR LF is one break; a Ctrl-Z
// ends the text.
#include <cstddef>
#include <cstdint>

namespace kestovar::board {

inline constexpr char kCtrlZ = 0x1A;
inline constexpr std::uint64_t kPieceChars = 79;
inline constexpr std::size_t kTallyChunk = 64;

// A skip under way, in file offsets.
struct PieceTally {
  std::int64_t count = 0;        // pieces to drop
  std::int64_t done = 0;         // pieces dropped so far
  std::uint64_t line_start = 0;  // start of the current line (or of its next piece)
  bool over = false;             // the skip has ended; reading goes on at `resume`
  std::uint64_t resume = 0;
};

// The instruction sets the chunk loop is compiled for; kBest picks the fastest this processor has.
enum class TallyPath { kBest, kAvx2, kSse2, kPortable };

// True when this processor can run `path`.
bool TallyPathAvailable(TallyPath path);

// Tallies the whole 64-byte chunks at the start of `bytes`, which lie at file offset `offset`;
// bytes[-1] must be readable (it may be a CR before a line feed at bytes[0]). Stops when the
// tally is over. Returns the number of bytes looked at, a multiple of 64.
std::size_t TallyChunks(const char* bytes, std::size_t size, std::uint64_t offset,
                        PieceTally& tally, TallyPath path = TallyPath::kBest);

// Tallies a last chunk of `valid` (< 64) bytes; bytes[-1] readable and bytes[valid..63]
// zero. Returns true when the tally is over.
bool TallyShortChunk(const char* bytes, std::size_t valid, std::uint64_t offset, PieceTally& tally);

// Ends the tally at the end of the text (the end of the file, or a Ctrl-Z at `text_end`): the
// last line's pieces are dropped as far as the count goes.
void TallyTextEnd(std::uint64_t text_end, PieceTally& tally);

}  // namespace kestovar::board
