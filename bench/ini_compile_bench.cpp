// One configuration compile (the module's 124 HostIniRead calls and the compiled file written)
// on the test host, which reads KESTOVAR.INI as the board does, once per compile, beside the
// anchor of one read of the whole file per key, in one run:
//   BM_CompileShippedIni  the shipped KESTOVAR.INI (about 5 KB)
//   BM_CompileLargeIni    the same behind 10 MB of comment lines
// Each reports the best of its runs of either kind (once_ms, per_key_ms) and per_key_x_once.
// Run it in a release build.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "board/ini/ini_file.h"
#include "config/config_loader.h"
#include "tests/support/test_host.h"

namespace {

using Clock = std::chrono::steady_clock;
using kestovar::testing::TestHost;

// The anchor: every key read reads and scans the whole file again.
class PerKeyReadHost : public TestHost {
 public:
  void HostIniRead(std::string_view path, std::string_view key,
                   std::span<char> destination) override {
    kestovar::board::ReadIniValue(std::string(path), key, destination);
  }
};

std::string ShippedIni() {
  std::ifstream in(KESTOVAR_SOURCE_SYSDIR "/KESTOVAR.INI", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string LargeIni() {
  std::string text;
  const std::string line = "; a comment line of the large INI file, sixty-four bytes long..\r\n";
  while (text.size() < 10 * 1000 * 1000) text += line;
  return text + ShippedIni();
}

// One compile on a fresh host holding `ini`, in milliseconds.
template <typename HostType>
double CompileOnce(const std::string& ini) {
  HostType host;
  host.set_recording(false);
  host.WriteFile("KESTOVAR.INI", ini);
  kestovar::Module module(host);
  const Clock::time_point start = Clock::now();
  kestovar::CompileConfig(module);
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void CompileBothWays(benchmark::State& state, const std::string& ini) {
  double best_once = 1e300;
  double best_per_key = 1e300;
  for (auto _ : state) {
    best_per_key = std::min(best_per_key, CompileOnce<PerKeyReadHost>(ini));
    best_once = std::min(best_once, CompileOnce<TestHost>(ini));
  }
  state.counters["once_ms"] = best_once;
  state.counters["per_key_ms"] = best_per_key;
  state.counters["per_key_x_once"] = best_per_key / best_once;
}

void BM_CompileShippedIni(benchmark::State& state) {
  CompileBothWays(state, ShippedIni());
}
void BM_CompileLargeIni(benchmark::State& state) {
  CompileBothWays(state, LargeIni());
}
BENCHMARK(BM_CompileShippedIni)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_CompileLargeIni)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
