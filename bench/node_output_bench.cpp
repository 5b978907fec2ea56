// Benchmarks of the board node's screen output path, the cost the spin wheel pays per piece:
//   one wheel step (HostGotoXY, HostSetColor, HostPrint of one byte) on the node, beside the same
//   step on a host whose three operations do nothing (the floor of three virtual calls) and on
//   the bench host that writes the screen model straight; with several hosts in this program
//   the node's three operations are called, not inlined as in the kestovar program (count_bench
//   steps measures the step as it goes there);
//   count and first page of a 1 GiB file on the node, spin wheel Yes beside No, in one run.
// The node renders into a console that keeps nothing; the file is generated under /tmp at start
// (lines like those of tests/e2e/bench_terminal.sh) and removed at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/null_console.h"
#include "bench/viewer_bench_host.h"
#include "board/functions/menu_functions.h"
#include "board/node/node.h"
#include "tests/viewer/viewer_fixture.h"
#include "viewer/progress.h"
#include "viewer/text_viewer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using kestovar::bench::NullConsole;

// The bench host with the three wheel operations doing nothing.
class FloorHost : public kestovar::bench::BenchHost {
 public:
  void HostPrint(std::string_view text) override { benchmark::DoNotOptimize(text.data()); }
  void HostSetColor(std::uint8_t attribute) override { benchmark::DoNotOptimize(attribute); }
  void HostGotoXY(int column, int row) override {
    benchmark::DoNotOptimize(column);
    benchmark::DoNotOptimize(row);
  }
};

// A node whose three wheel operations do nothing: what the wheel costs with no work in them.
class FloorNode : public kestovar::board::Node {
 public:
  using Node::Node;
  void HostPrint(std::string_view text) override { benchmark::DoNotOptimize(text.data()); }
  void HostSetColor(std::uint8_t attribute) override { benchmark::DoNotOptimize(attribute); }
  void HostGotoXY(int column, int row) override {
    benchmark::DoNotOptimize(column);
    benchmark::DoNotOptimize(row);
  }
};

struct NodeOnShippedSystem {
  NullConsole console;
  std::unique_ptr<kestovar::board::Node> node;
  bool floor;

  explicit NodeOnShippedSystem(bool on_floor = false) : floor(on_floor) {
    kestovar::board::NodeSetup setup;
    setup.menu_functions = kestovar::board::RunMenuFunction;
    setup.system_directory = KESTOVAR_SOURCE_SYSDIR;
    std::string error;
    setup.settings = *kestovar::board::LoadBoardSettings(setup.system_directory, error);
    setup.user = {"Sysop", 100, 0, 0, "2026-12-22"};
    if (floor) {
      node = std::make_unique<FloorNode>(console, std::move(setup));
    } else {
      node = std::make_unique<kestovar::board::Node>(console, std::move(setup));
    }
  }
  // The host a module on the node gets; the floor node's own operations are the ones measured.
  kestovar::Host& host() { return floor ? *node : node->module_host(); }
};

fs::path& BigFile() {
  static fs::path path;
  return path;
}

void WheelSteps(benchmark::State& state, kestovar::Host& host) {
  std::int32_t counter = 0;
  for (auto _ : state) kestovar::SpinWheel(host, ++counter, 16, 1, 0x0F);
  state.SetItemsProcessed(state.iterations());
}

void BM_WheelStepOnNode(benchmark::State& state) {
  NodeOnShippedSystem on;
  WheelSteps(state, on.host());
}
void BM_WheelStepOnBenchHost(benchmark::State& state) {
  kestovar::bench::BenchHost host;
  WheelSteps(state, host);
}
void BM_WheelStepFloor(benchmark::State& state) {
  FloorHost host;
  WheelSteps(state, host);
}
BENCHMARK(BM_WheelStepOnNode);
BENCHMARK(BM_WheelStepOnBenchHost);
BENCHMARK(BM_WheelStepFloor);

// One count and first page of the big file on a fresh node, in milliseconds.
double CountOnNode(bool wheel, bool floor = false) {
  NodeOnShippedSystem on(floor);
  kestovar::Module module(on.host());
  kestovar::testing::SetTextViewerLayout(module.config);
  module.config.TVShowSpinWheel = wheel ? 1 : 0;
  const Clock::time_point start = Clock::now();
  kestovar::ViewTextFile(module, BigFile().string());
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Yes and No alternately, five times each, and Yes on the floor node; ratios of the best of each.
void BM_CountOnNodeWheelYesVsNo(benchmark::State& state) {
  double best_yes = 1e300;
  double best_no = 1e300;
  double best_floor = 1e300;
  for (auto _ : state) {
    best_no = std::min(best_no, CountOnNode(false));
    best_yes = std::min(best_yes, CountOnNode(true));
    best_floor = std::min(best_floor, CountOnNode(true, true));
  }
  state.counters["no_ms"] = best_no;
  state.counters["yes_ms"] = best_yes;
  state.counters["yes_x_no"] = best_yes / best_no;
  state.counters["floor_x_no"] = best_floor / best_no;
}
BENCHMARK(BM_CountOnNodeWheelYesVsNo)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// "first line", then lines of 64 bytes up to 1 GiB.
void WriteBigFile(const fs::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  std::string block = "first line\n";
  const std::string line = "a line of the big file, sixty-four bytes long, for the count ...\n";
  const std::size_t total = std::size_t{1} << 30;
  std::size_t written = 0;
  while (written < total) {
    while (block.size() < (1 << 20)) block += line;
    const std::size_t length = std::min(block.size(), total - written);
    std::fwrite(block.data(), 1, length, file);
    written += length;
    block.clear();
  }
  std::fclose(file);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string pattern = "/tmp/kestovar-bench-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path dir = pattern;
  BigFile() = dir / "BIG.TXT";
  std::fprintf(stderr, "generating %s ...\n", BigFile().c_str());
  WriteBigFile(BigFile());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(dir);
  return 0;
}
