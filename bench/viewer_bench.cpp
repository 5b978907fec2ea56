// Benchmarks of the viewers, each beside the system tool it is measured against, in one run:
//   count and first page of a 1 GiB text file (spin wheel on)   vs  wc -l on that file
//   back one page from the last page of that file                (milliseconds)
//   peak resident memory viewing the 1 GiB file                  vs  viewing a 1 KiB file
//   listing a directory of 100,000 files and 1,000 directories   vs  ls -l on that directory
// The data is generated under /tmp at start and removed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "bench/viewer_bench_host.h"
#include "tests/viewer/viewer_fixture.h"
#include "viewer/directory_listing.h"
#include "viewer/text_viewer.h"

namespace {

namespace fs = std::filesystem;
using kestovar::Module;
using kestovar::bench::BenchHost;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kPageRows = 20;  // rows 5 to 24

struct BenchData {
  fs::path dir;
  fs::path big;
  std::int64_t big_pieces = 0;
  fs::path small;
  std::int64_t small_pieces = 0;
  fs::path listed;  // 100,000 files and 1,000 directories
  fs::path empty;
};

// The generated data; made by main before the benchmarks run.
BenchData& Data() {
  static BenchData data;
  return data;
}

// Writes about `bytes` of text: lines of 0 to 200 characters, mean about 60, 15 % of them
// exactly 79. Returns the number of pieces the viewer reads from it (n / 79 + 1 per line).
std::int64_t WriteText(const fs::path& path, std::uint64_t bytes, std::uint64_t seed) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  std::vector<char> buffer;
  buffer.reserve(1 << 20);
  std::uint64_t state = seed;
  const auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  std::uint64_t written = 0;
  std::int64_t pieces = 0;
  while (written < bytes) {
    const std::uint64_t kind = next() % 100;
    std::size_t length = kind < 78 ? next() % 101 : kind < 93 ? 79 : 101 + next() % 100;
    length = static_cast<std::size_t>(std::min<std::uint64_t>(length, bytes - written - 1));
    for (std::size_t i = 0; i < length; ++i) {
      buffer.push_back(static_cast<char>(i % 9 == 8 ? ' ' : 'a' + next() % 26));
    }
    buffer.push_back('\n');
    written += length + 1;
    pieces += static_cast<std::int64_t>(length / 79 + 1);
    if (buffer.size() > (1 << 20) - 256) {
      std::fwrite(buffer.data(), 1, buffer.size(), file);
      buffer.clear();
    }
  }
  std::fwrite(buffer.data(), 1, buffer.size(), file);
  std::fclose(file);
  return pieces;
}

void MakeListedDirectory(const fs::path& dir) {
  fs::create_directories(dir);
  for (int n = 0; n < 1000; ++n) fs::create_directory(dir / ("D" + std::to_string(10000 + n)));
  for (int n = 0; n < 100000; ++n) {
    const fs::path file = dir / ("F" + std::to_string(1000000 + n) + ".TXT");
    const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY, 0644);
    if (n % 10 == 0) (void)!::write(fd, "some bytes\n", 11);
    ::close(fd);
  }
}

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The best of three runs of a shell command, in milliseconds.
double CommandMs(const std::string& command) {
  double best = 1e300;
  for (int i = 0; i < 3; ++i) {
    const Clock::time_point start = Clock::now();
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
    best = std::min(best, MsSince(start));
  }
  return best;
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long StatusKib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0)
      return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
  }
  return -1;
}

// Resets the peak resident memory to the present one; returns the present one.
long ResetPeakKib() {
  std::ofstream("/proc/self/clear_refs") << "5";
  return StatusKib("VmRSS");
}

void Configure(Module& module, bool wheel) {
  kestovar::testing::SetTextViewerLayout(module.config);
  module.config.TVShowSpinWheel = wheel ? 1 : 0;
}

// (a) Count and first page, then leave; against wc -l on the same file.
void BM_CountAndFirstPage(benchmark::State& state) {
  const bool wheel = state.range(0) != 0;
  const std::string path = Data().big.string();
  const double wc_ms = CommandMs("wc -l " + path + " > /dev/null");
  double total_ms = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    BenchHost host;
    Module module(host);
    Configure(module, wheel);
    kestovar::ViewTextFile(module, path);
    total_ms += MsSince(start);
  }
  const double mean_ms = total_ms / static_cast<double>(state.iterations());
  state.counters["wc_ms"] = wc_ms;
  state.counters["x_wc"] = mean_ms / wc_ms;
  state.counters["ns_per_piece"] = mean_ms * 1e6 / static_cast<double>(Data().big_pieces);
}
BENCHMARK(BM_CountAndFirstPage)
    ->ArgName("wheel")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// The same on the recording test host with its record off, for comparison.
void BM_CountAndFirstPageOnTestHost(benchmark::State& state) {
  const std::string path = Data().big.string();
  for (auto _ : state) {
    kestovar::testing::TestHost host;
    host.set_recording(false);
    host.Remote("q");
    Module module(host);
    Configure(module, true);
    kestovar::ViewTextFile(module, path);
  }
}
BENCHMARK(BM_CountAndFirstPageOnTestHost)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// (b) and (c) Pages to the end of the file, then back one page and forward again ten times,
// timing each step back; and the growth of the peak resident memory over the whole viewing.
void PageToEndAndBack(benchmark::State& state, const fs::path& path, std::int64_t pieces) {
  std::vector<double> back_ms;
  long peak_growth = 0;
  for (auto _ : state) {
    BenchHost host;
    std::vector<BenchHost::KeyRun> keys = {{'2', pieces / kPageRows}};
    for (int i = 0; i < 10; ++i) keys.insert(keys.end(), {{'8', 1}, {'2', 1}});
    host.Keys(std::move(keys));
    host.TimeKey('8');
    Module module(host);
    Configure(module, false);
    const long before = ResetPeakKib();
    kestovar::ViewTextFile(module, path.string());
    peak_growth = StatusKib("VmHWM") - before;
    back_ms = host.timed_ms();
  }
  if (!back_ms.empty()) {
    state.counters["back_ms_mean"] =
        std::accumulate(back_ms.begin(), back_ms.end(), 0.0) / static_cast<double>(back_ms.size());
    state.counters["back_ms_max"] = *std::max_element(back_ms.begin(), back_ms.end());
  }
  state.counters["peak_growth_KiB"] = static_cast<double>(peak_growth);
}

void BM_PageToEndAndBack_1GiB(benchmark::State& state) {
  PageToEndAndBack(state, Data().big, Data().big_pieces);
}
void BM_PageToEndAndBack_1KiB(benchmark::State& state) {
  PageToEndAndBack(state, Data().small, Data().small_pieces);
}
BENCHMARK(BM_PageToEndAndBack_1KiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PageToEndAndBack_1GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// (d) Listing a directory (the three passes, the listing file, then counting it and its first
// page); against ls -l on the same directory.
void ListDirectory(benchmark::State& state, const fs::path& dir) {
  const double ls_ms = CommandMs("ls -l " + dir.string() + " > /dev/null");
  const std::string listing = (Data().dir / "DIRLIST.TXT").string();
  double total_ms = 0;
  long peak_growth = 0;
  for (auto _ : state) {
    const long before = ResetPeakKib();
    const Clock::time_point start = Clock::now();
    BenchHost host;
    Module module(host);
    Configure(module, false);
    kestovar::testing::SetText(module.config.DirTempFile, listing);
    module.config.DirFirstLine = 4;
    module.config.DirLastLine = 23;
    kestovar::ViewDirectory(module, dir.string());
    total_ms += MsSince(start);
    peak_growth = StatusKib("VmHWM") - before;
  }
  const double mean_ms = total_ms / static_cast<double>(state.iterations());
  state.counters["ls_ms"] = ls_ms;
  state.counters["x_ls"] = mean_ms / ls_ms;
  state.counters["peak_growth_KiB"] = static_cast<double>(peak_growth);
}
// One pass of the directory search over the 101,000 entries, with the mask of the count and
// directory passes (10h) and of the file pass (0), to show where a listing's time goes.
void BM_DirectorySearchPass(benchmark::State& state) {
  const auto mask = static_cast<std::uint8_t>(state.range(0));
  const std::string pattern = Data().listed.string() + "\\*.*";
  std::int64_t entries = 0;
  for (auto _ : state) {
    BenchHost host;
    kestovar::pc::DirEntry entry;
    entries = 0;
    auto search = host.FindFirst(pattern, mask, entry);
    if (search) {
      do {
        ++entries;
      } while (search->FindNext(entry));
    }
  }
  state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_DirectorySearchPass)
    ->ArgName("mask")
    ->Arg(0x10)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

void BM_ListDirectory_101000(benchmark::State& state) {
  ListDirectory(state, Data().listed);
}
void BM_ListDirectory_Empty(benchmark::State& state) {
  ListDirectory(state, Data().empty);
}
BENCHMARK(BM_ListDirectory_Empty)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ListDirectory_101000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Two helper modes for bench/viewer_memory.sh, which measures whole processes:
//   viewer_bench --make-text PATH BYTES   writes a text file and prints its piece count
//   viewer_bench --view PATH PIECES       pages to its end, back and forth ten times, leaves
int HelperMode(int argc, char** argv) {
  const std::string mode = argv[1];
  if (mode == "--make-text" && argc == 4) {
    const auto pieces =
        WriteText(argv[2], std::strtoull(argv[3], nullptr, 10), 0x9E3779B97F4A7C15ULL);
    std::printf("%lld\n", static_cast<long long>(pieces));
    return 0;
  }
  if (mode == "--view" && argc == 4) {
    BenchHost host;
    std::vector<BenchHost::KeyRun> keys = {{'2', std::strtoll(argv[3], nullptr, 10) / kPageRows}};
    for (int i = 0; i < 10; ++i) keys.insert(keys.end(), {{'8', 1}, {'2', 1}});
    host.Keys(std::move(keys));
    Module module(host);
    Configure(module, true);
    kestovar::ViewTextFile(module, argv[2]);
    return 0;
  }
  std::fprintf(stderr, "usage: %s [--make-text PATH BYTES | --view PATH PIECES]\n", argv[0]);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::string(argv[1]) == "--make-text" || std::string(argv[1]) == "--view")) {
    return HelperMode(argc, argv);
  }
  benchmark::Initialize(&argc, argv);
  BenchData& data = Data();
  std::string pattern = "/tmp/kestovar-bench-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  data.dir = pattern;
  std::fprintf(stderr, "generating data in %s ...\n", pattern.c_str());
  data.big = data.dir / "BIG.TXT";
  data.big_pieces = WriteText(data.big, std::uint64_t{1} << 30, 0x9E3779B97F4A7C15ULL);
  data.small = data.dir / "SMALL.TXT";
  data.small_pieces = WriteText(data.small, 1024, 12345);
  data.listed = data.dir / "LISTED";
  MakeListedDirectory(data.listed);
  data.empty = data.dir / "EMPTY";
  fs::create_directory(data.empty);
  std::fprintf(stderr, "1 GiB file: %lld pieces\n", static_cast<long long>(data.big_pieces));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(data.dir);
  return 0;
}
