// Benchmark of decoding a paste: 256 KiB of typed keys (characters and cursor keys) read from
// the terminal in one piece, beside the same bytes read in pieces of 4 KiB (the anchor), in one
// run; the ratio of the two shows that a big read costs what its bytes cost, no more.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "board/keyboard/key_decoder.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kPasteBytes = 256 * 1024;
constexpr std::size_t kPieceBytes = 4096;

std::string Paste() {
  std::string bytes;
  while (bytes.size() < kPasteBytes) bytes += "some text typed ahead \x1b[A\x1b[B";
  bytes.resize(kPasteBytes);
  return bytes;
}

// Milliseconds to feed the paste in pieces of `piece` bytes and take every key out.
double DecodeMs(const std::string& paste, std::size_t piece) {
  const auto start = Clock::now();
  kestovar::board::KeyDecoder decoder;
  std::size_t keys = 0;
  for (std::size_t at = 0; at < paste.size(); at += piece) {
    decoder.Feed(std::string_view(paste).substr(at, piece));
    while (decoder.Next()) ++keys;
  }
  decoder.Flush();
  while (decoder.Next()) ++keys;
  benchmark::DoNotOptimize(keys);
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void BM_PasteInOneReadVsInPieces(benchmark::State& state) {
  const std::string paste = Paste();
  double best_whole = 1e300;
  double best_pieces = 1e300;
  for (auto _ : state) {
    best_whole = std::min(best_whole, DecodeMs(paste, paste.size()));
    best_pieces = std::min(best_pieces, DecodeMs(paste, kPieceBytes));
  }
  state.counters["one_read_ms"] = best_whole;
  state.counters["pieces_ms"] = best_pieces;
  state.counters["ratio"] = best_whole / best_pieces;
  std::printf("paste of %zu KiB: one read %.2f ms, 4 KiB reads %.2f ms, ratio %.2f\n",
              kPasteBytes / 1024, best_whole, best_pieces, best_whole / best_pieces);
}
BENCHMARK(BM_PasteInOneReadVsInPieces)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
