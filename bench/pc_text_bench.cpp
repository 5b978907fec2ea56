// The text reader's counting beside a plain newline count, in one run, on one generated file:
//   BM_MemchrNewlines   read() in 256 KiB blocks and memchr for '\n' (what wc -l does)
//   BM_SkipPieces       SkipPieces over the whole file: the fgets(80) pieces of DOS text
//   BM_ReadPieces       ReadPiece one piece at a time (for comparison)
// The file (1 GiB unless KESTOVAR_BENCH_MB says otherwise; lines of 0 to 200 characters, mean
// about 60, 15 % of exactly 79, half of them ending in CR LF) is made under /tmp at start and
// removed at the end (see main for keeping it). Run it in a release build.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "board/platform/text_reader.h"

namespace {

namespace fs = std::filesystem;

fs::path& TextPath() {
  static fs::path path;
  return path;
}

void WriteText(const fs::path& path, std::uint64_t bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  std::string block;
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  const auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  std::uint64_t written = 0;
  while (written < bytes) {
    block.clear();
    while (block.size() < (1 << 20)) {
      const std::uint64_t pick = next() % 100;
      const std::uint64_t length = pick < 15 ? 79 : pick < 25 ? 80 + next() % 121 : next() % 80;
      block.append(length, static_cast<char>('a' + next() % 26));
      block += next() % 2 ? "\r\n" : "\n";
    }
    std::fwrite(block.data(), 1, block.size(), file);
    written += block.size();
  }
  std::fclose(file);
}

std::uint64_t FileSize() {
  return fs::file_size(TextPath());
}

void BM_MemchrNewlines(benchmark::State& state) {
  std::vector<char> buffer(256 * 1024);
  for (auto _ : state) {
    const int fd = open(TextPath().c_str(), O_RDONLY);
    std::int64_t lines = 0;
    ssize_t got;
    while ((got = read(fd, buffer.data(), buffer.size())) > 0) {
      const char* p = buffer.data();
      const char* end = p + got;
      while (
          (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p))))) {
        ++lines;
        ++p;
      }
    }
    close(fd);
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FileSize()));
}

void BM_SkipPieces(benchmark::State& state) {
  std::int64_t pieces = 0;
  for (auto _ : state) {
    auto reader = kestovar::board::OpenTextReader(TextPath());
    pieces = reader->SkipPieces(std::numeric_limits<std::int64_t>::max());
    benchmark::DoNotOptimize(pieces);
  }
  state.counters["pieces"] = static_cast<double>(pieces);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FileSize()));
}

void BM_ReadPieces(benchmark::State& state) {
  std::array<char, kestovar::pc::TextReader::kPieceBuffer> buffer{};
  std::int64_t pieces = 0;
  for (auto _ : state) {
    auto reader = kestovar::board::OpenTextReader(TextPath());
    pieces = 0;
    while (reader->ReadPiece(buffer) > 0) ++pieces;
    benchmark::DoNotOptimize(pieces);
  }
  state.counters["pieces"] = static_cast<double>(pieces);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FileSize()));
}

BENCHMARK(BM_MemchrNewlines)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SkipPieces)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReadPieces)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

// KESTOVAR_BENCH_FILE names a file to use (made when absent, kept afterwards), so that the same
// file can be measured with wc -l beside this run.
int main(int argc, char** argv) {
  const char* megabytes = std::getenv("KESTOVAR_BENCH_MB");
  const std::uint64_t size = (megabytes ? std::strtoull(megabytes, nullptr, 10) : 1024) << 20;
  const char* kept = std::getenv("KESTOVAR_BENCH_FILE");
  std::string dir;
  if (kept != nullptr) {
    TextPath() = kept;
    if (!fs::exists(TextPath())) WriteText(TextPath(), size);
  } else {
    dir = (fs::temp_directory_path() / "kestovar-pc-bench-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) return 1;
    TextPath() = fs::path(dir) / "text.txt";
    WriteText(TextPath(), size);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!dir.empty()) fs::remove_all(dir);
  return 0;
}
