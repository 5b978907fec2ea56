// Counting a 1 GiB text file on the board's node, as the program does it ("v PATH" on the shipped
// system directory, TVShowSpinWheel Yes and No), beside wc -l on the same file, interleaved round
// by round in one run; prints the medians and the ratios:
//   count + first page, wheel Yes   against wc -l
//   count + first page, wheel No    against wc -l
//   wheel Yes against wheel No
// This program has one host, the node, as the kestovar program has, so that the release build's
// link-time optimisation treats the module's host calls as it does there. The node renders into
// a console that keeps nothing and types "q" (the viewer leaves after its first page). The file
// (lines of 64 bytes, as in bench/count_terminal.sh) is made under /tmp and removed at the end.
//   count_bench [ROUNDS]         CORES=0,1 count_bench   runs on those processors only
//   count_bench steps            the wheel step alone (the best of 7 runs), without the file
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/anchor_timing.h"
#include "bench/null_console.h"
#include "board/functions/menu_functions.h"
#include "board/node/node.h"
#include "viewer/progress.h"

namespace {

namespace fs = std::filesystem;
using kestovar::bench::Clock;
using kestovar::bench::Median;
using kestovar::bench::MsSince;
using kestovar::bench::PinToCores;
using kestovar::bench::TimeTool;

using kestovar::bench::NullConsole;

// A copy of the shipped system directory with TVShowSpinWheel set to `wheel`.
fs::path SystemDirectory(const fs::path& dir, const std::string& wheel) {
  fs::copy(KESTOVAR_SOURCE_SYSDIR, dir, fs::copy_options::recursive);
  std::ifstream in(dir / "KESTOVAR.INI", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string ini = text.str();
  const std::string key = "\nTVShowSpinWheel = ";
  const std::size_t at = ini.find(key);
  if (at != std::string::npos) {
    ini.replace(at + key.size(), ini.find_first_of("\r\n", at + key.size()) - at - key.size(),
                wheel);
  }
  std::ofstream(dir / "KESTOVAR.INI", std::ios::binary) << ini;
  return dir;
}

// The viewer on `file`, from the start of the run to its end after the first page.
double ViewOnNode(const fs::path& sysdir, const fs::path& file) {
  NullConsole console;
  kestovar::board::NodeSetup setup;
  setup.menu_functions = kestovar::board::RunMenuFunction;
  setup.system_directory = sysdir;
  std::string error;
  setup.settings = *kestovar::board::LoadBoardSettings(sysdir, error);
  setup.user = {"Sysop", 100, 0, 0, "2026-12-22"};
  kestovar::board::Node node(console, std::move(setup));
  const Clock::time_point start = Clock::now();
  node.RunModule({"v", file.string()});
  return MsSince(start);
}

// Nanoseconds per wheel step (HostGotoXY, HostSetColor, HostPrint of one byte) on a node, through
// the host a module on it gets, as the count's steps go.
double WheelStepNs(const fs::path& sysdir) {
  NullConsole console;
  kestovar::board::NodeSetup setup;
  setup.menu_functions = kestovar::board::RunMenuFunction;
  setup.system_directory = sysdir;
  std::string error;
  setup.settings = *kestovar::board::LoadBoardSettings(sysdir, error);
  kestovar::board::Node node(console, std::move(setup));
  constexpr std::int32_t kSteps = 20'000'000;
  kestovar::Host& host = node.module_host();
  const Clock::time_point start = Clock::now();
  for (std::int32_t step = 1; step <= kSteps; ++step) kestovar::SpinWheel(host, step, 16, 1, 0x0F);
  return MsSince(start) * 1e6 / kSteps;
}

double WcLines(const fs::path& file) {
  return TimeTool("wc", "-l", file.string());
}

// "first line", then lines of 64 bytes up to 1 GiB.
void WriteBigFile(const fs::path& path) {
  std::ofstream out(path, std::ios::binary);
  std::string block = "first line\n";
  const std::string line = "a line of the big file, sixty-four bytes long, for the count ...\n";
  const std::size_t total = std::size_t{1} << 30;
  for (std::size_t written = 0; written < total;) {
    while (block.size() < (1 << 20)) block += line;
    const std::size_t length = std::min(block.size(), total - written);
    out.write(block.data(), static_cast<std::streamsize>(length));
    written += length;
    block.clear();
  }
}

// The best of a few runs: other work on the machine only ever makes a run slower.
void PrintWheelStep(const fs::path& sysdir) {
  double best = 1e300;
  for (int run = 0; run < 7; ++run) best = std::min(best, WheelStepNs(sysdir));
  std::printf("one wheel step on the node: %.2f ns (the best of 7 runs)\n", best);
}

}  // namespace

int main(int argc, char** argv) {
  const bool steps_only = argc > 1 && std::string(argv[1]) == "steps";
  const int rounds = argc > 1 && !steps_only ? std::atoi(argv[1]) : 9;
  PinToCores();
  std::string pattern = "/tmp/kestovar-count-bench-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path dir = pattern;
  if (steps_only) {
    PrintWheelStep(SystemDirectory(dir / "yes", "Yes"));
    fs::remove_all(dir);
    return 0;
  }
  const fs::path big = dir / "BIG.TXT";
  WriteBigFile(big);
  const fs::path yes = SystemDirectory(dir / "yes", "Yes");
  const fs::path no = SystemDirectory(dir / "no", "No");
  WcLines(big);
  ViewOnNode(yes, big);  // warms the file, and compiles each configuration once
  ViewOnNode(no, big);
  std::vector<double> wc_ms, yes_ms, no_ms;
  for (int round = 0; round < rounds; ++round) {
    wc_ms.push_back(WcLines(big));
    yes_ms.push_back(ViewOnNode(yes, big));
    no_ms.push_back(ViewOnNode(no, big));
  }
  const double wc = Median(wc_ms), on = Median(yes_ms), off = Median(no_ms);
  std::printf("nproc %ld%s%s; %d rounds, medians\n", sysconf(_SC_NPROCESSORS_ONLN),
              std::getenv("CORES") ? ", on cores " : "",
              std::getenv("CORES") ? std::getenv("CORES") : "", rounds);
  std::printf("wc -l:           %8.1f ms\n", wc);
  std::printf("wheel Yes:       %8.1f ms  %5.2fx wc -l\n", on, on / wc);
  std::printf("wheel No:        %8.1f ms  %5.2fx wc -l\n", off, off / wc);
  std::printf("wheel Yes / No:  %8.2fx\n", on / off);
  PrintWheelStep(yes);
  fs::remove_all(dir);
  return 0;
}
