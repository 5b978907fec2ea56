// The directory viewer's first screen on the board's node, as the program shows it ("d PATH" on
// the shipped system directory): the listing file written, then its first page, on a folder of
// 3000 entries (30 directories, 2970 files, as the soak's) and on one of 40, beside ls -l on the
// 3000-entry folder, interleaved round by round in one run; prints the medians and the ratios:
//   "d" on 3000 entries, the first listing on a new node   against ls -l on them
//   "d" on 3000 entries and on 40 in turn on one node (a caller's session listing again)
//   "off" (the module loaded and ended, no listing): what all the above share
// This program has one host, the node, as the kestovar program has. The node renders into a
// console that keeps nothing and types "q" (the viewer leaves after its first page). The folders
// are made under /tmp and removed at the end.
//   listing_screen_bench [ROUNDS]   CORES=0,1 listing_screen_bench   runs on those processors only
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/anchor_timing.h"
#include "bench/null_console.h"
#include "board/functions/menu_functions.h"
#include "board/node/node.h"
#include "board/system/system_directory.h"

namespace {

namespace fs = std::filesystem;
using kestovar::bench::Clock;
using kestovar::bench::Median;
using kestovar::bench::MsSince;
using kestovar::bench::PinToCores;
using kestovar::bench::TimeTool;

using kestovar::bench::NullConsole;

// Node 1 of `sysdir`, on a console that types "q".
class BenchNode {
 public:
  explicit BenchNode(const fs::path& sysdir) : node_(console_, Setup(sysdir)) {}
  // The module run with `words`, from the start of the run to its end.
  double Run(const std::vector<std::string>& words) {
    const Clock::time_point start = Clock::now();
    node_.RunModule(words);
    return MsSince(start);
  }

 private:
  static kestovar::board::NodeSetup Setup(const fs::path& sysdir) {
    kestovar::board::NodeSetup setup;
    setup.menu_functions = kestovar::board::RunMenuFunction;
    setup.system_directory = sysdir;
    std::string error;
    setup.settings = *kestovar::board::LoadBoardSettings(sysdir, error);
    kestovar::board::PrepareNodeFolders(sysdir, setup.node_number, setup.settings, error);
    setup.user = {"Sysop", 100, 0, 0, "2026-12-22"};
    return setup;
  }

  NullConsole console_;
  kestovar::board::Node node_;
};

// The module run with `words` on a fresh node, as the first listing of a session.
double RunOnNewNode(const fs::path& sysdir, const std::vector<std::string>& words) {
  BenchNode node(sysdir);
  return node.Run(words);
}

double LsLong(const fs::path& folder) {
  return TimeTool("ls", "-l", folder.string());
}

// `entries` entries: every hundredth a directory, the others files of up to 2 KiB.
void MakeFolder(const fs::path& folder, int entries) {
  fs::create_directories(folder);
  const std::string bytes(2048, 'x');
  char name[16];
  for (int n = 0; n < entries; ++n) {
    if (n % 100 == 0) {
      std::snprintf(name, sizeof name, "D%05d", n);
      fs::create_directory(folder / name);
    } else {
      std::snprintf(name, sizeof name, "F%05d.DAT", n);
      std::ofstream(folder / name, std::ios::binary)
          .write(bytes.data(), static_cast<std::streamsize>(n % 2048));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 51;
  PinToCores();
  std::string pattern = "/tmp/kestovar-listing-bench-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path dir = pattern;
  const fs::path sysdir = dir / "sys";
  std::string error;
  if (!kestovar::board::MakeSystemDirectory(KESTOVAR_SOURCE_SYSDIR, sysdir, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const fs::path big = dir / "BIG";
  const fs::path small = dir / "SMALL";
  MakeFolder(big, 3000);
  MakeFolder(small, 40);
  // A folder changed within the last second is read whole by each search of a listing (its
  // names are kept between them only once its stamps are settled); folders listed on a board are
  // seldom that new, and the soak's is not.
  sleep(2);
  const std::vector<std::string> list_big = {"d", big.string()};
  const std::vector<std::string> list_small = {"d", small.string()};
  const std::vector<std::string> off = {"off"};
  LsLong(big);  // warms the folders and the module's files
  RunOnNewNode(sysdir, list_big);
  RunOnNewNode(sysdir, list_small);
  // A caller's session lists on one node, again and again, the big folder and a small one in
  // turn (the soak's rounds).
  BenchNode session(sysdir);
  std::vector<double> ls_ms, first_ms, big_ms, small_ms, off_ms;
  for (int round = 0; round < rounds; ++round) {
    ls_ms.push_back(LsLong(big));
    first_ms.push_back(RunOnNewNode(sysdir, list_big));
    big_ms.push_back(session.Run(list_big));
    small_ms.push_back(session.Run(list_small));
    off_ms.push_back(RunOnNewNode(sysdir, off));
  }
  const std::uintmax_t listed = fs::file_size(sysdir / "nodes" / "1" / "DIRLIST.TMP");
  const double ls = Median(ls_ms), first = Median(first_ms), on_big = Median(big_ms),
               on_small = Median(small_ms), bare = Median(off_ms);
  std::printf("nproc %ld%s%s; %d rounds, medians\n", sysconf(_SC_NPROCESSORS_ONLN),
              std::getenv("CORES") ? ", on cores " : "",
              std::getenv("CORES") ? std::getenv("CORES") : "", rounds);
  std::printf("ls -l, 3000 entries:    %7.3f ms\n", ls);
  std::printf("d, 3000, a new node:     %7.3f ms  %5.2fx ls -l\n", first, first / ls);
  std::printf("d, 3000, in a session:  %7.3f ms  %5.2fx ls -l\n", on_big, on_big / ls);
  std::printf("d, 40, in a session:    %7.3f ms  %5.2fx ls -l\n", on_small, on_small / ls);
  std::printf("off (no listing):       %7.3f ms  %5.2fx ls -l\n", bare, bare / ls);
  fs::remove_all(dir);
  return listed > 0 ? 0 : 1;
}
