// The directory listing of the module (its three searches, the listing file, counting it and
// showing its first page) beside ls -l on the same directory of 100,000 files and 1,000
// subdirectories, each a whole process, in one run:
//   stat calls per entry    counted by strace -f -c (every call that asks for a file's status)
//   wall time               the best of five runs, without strace
// on all the processors this program may use, then on two of them (taskset -c 0,1, where the
// directory search has one helper thread), each with its ratio to ls -l. The directory is made
// under /tmp and removed at the end (KESTOVAR_BENCH_DIR names one to make once and keep instead).
// Needs strace and taskset; run it in a release build.
//   listing_stats_bench                 the comparison
//   listing_stats_bench --list DIR OUT  one listing of DIR into the file OUT (what is measured)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/viewer_bench_host.h"
#include "tests/viewer/viewer_fixture.h"
#include "viewer/directory_listing.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 100000;
constexpr int kDirectories = 1000;
constexpr int kEntries = kFiles + kDirectories;
constexpr int kTimedRuns = 5;

void MakeListedDirectory(const fs::path& dir) {
  fs::create_directories(dir);
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = (dir / ("FILE" + std::to_string(i) + ".TXT")).string();
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) continue;
    if (i % 7 == 0) (void)!write(fd, "some bytes", 10);
    close(fd);
  }
  for (int i = 0; i < kDirectories; ++i) fs::create_directory(dir / ("DIR" + std::to_string(i)));
}

// One listing through the module, as the directory mode makes it; the viewer leaves at once.
int ListOnce(const std::string& dir, const std::string& listing) {
  kestovar::bench::BenchHost host;
  kestovar::Module module(host);
  kestovar::testing::SetText(module.config.DirTempFile, listing);
  module.config.DirFirstLine = 4;
  module.config.DirLastLine = 23;
  kestovar::ViewDirectory(module, dir);
  return fs::exists(listing) ? 0 : 1;
}

// Runs a program with its output thrown away; returns its wall time in milliseconds, or -1.
double RunMs(const std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (const auto& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? took.count() : -1;
}

double BestMs(const std::vector<std::string>& words) {
  double best = -1;
  for (int i = 0; i < kTimedRuns; ++i) {
    const double ms = RunMs(words);
    if (ms >= 0 && (best < 0 || ms < best)) best = ms;
  }
  return best;
}

// The total of strace's summary: every stat, lstat, fstat, fstatat and statx of the process and
// its threads.
long StatCalls(const std::vector<std::string>& words, const fs::path& summary) {
  std::vector<std::string> traced = {"strace",        "-f", "-c", "-e", "trace=%%stat", "-o",
                                     summary.string()};
  traced.insert(traced.end(), words.begin(), words.end());
  if (RunMs(traced) < 0) return -1;
  std::ifstream in(summary);
  std::string line;
  long total = -1;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<std::string> columns;
    for (std::string column; fields >> column;) columns.push_back(column);
    if (columns.size() >= 4 && columns.back() == "total") total = std::stol(columns[3]);
  }
  return total;
}

void Compare(const std::string& label, const std::vector<std::string>& prefix, const fs::path& data,
             const fs::path& listed) {
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  std::vector<std::string> ls = prefix;
  ls.insert(ls.end(), {"ls", "-l", listed.string()});
  std::vector<std::string> ours = prefix;
  ours.insert(ours.end(), {self, "--list", listed.string(), (data / "DIRLIST.TMP").string()});
  const fs::path summary = data / "strace.txt";
  const long ls_stats = StatCalls(ls, summary);
  const long our_stats = StatCalls(ours, summary);
  const double ls_ms = BestMs(ls);
  const double our_ms = BestMs(ours);
  std::printf("%s\n", label.c_str());
  std::printf(
      "  stat calls   ls -l %7ld (%.4f an entry)   listing %7ld (%.4f an entry)   "
      "ratio %.4f\n",
      ls_stats, static_cast<double>(ls_stats) / kEntries, our_stats,
      static_cast<double>(our_stats) / kEntries,
      static_cast<double>(our_stats) / static_cast<double>(ls_stats));
  std::printf(
      "  wall time    ls -l %7.1f ms                 listing %7.1f ms                 "
      "ratio %.4f\n",
      ls_ms, our_ms, our_ms / ls_ms);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--list") return ListOnce(argv[2], argv[3]);
  for (const char* tool : {"strace", "taskset"}) {
    if (RunMs({tool, "--version"}) < 0) {
      std::fprintf(stderr, "%s is needed: apt-get install %s\n", tool,
                   std::string(tool) == "strace" ? "strace" : "util-linux");
      return 1;
    }
  }
  const char* kept = std::getenv("KESTOVAR_BENCH_DIR");
  std::string pattern = "/tmp/kestovar-listing-XXXXXX";
  if (kept == nullptr && mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path data = kept != nullptr ? fs::path(kept) : fs::path(pattern);
  const fs::path listed = data / "LISTED";
  if (!fs::exists(listed)) {
    std::fprintf(stderr, "making %d files and %d directories in %s ...\n", kFiles, kDirectories,
                 listed.c_str());
    MakeListedDirectory(listed);
  }
  Compare("all processors (" + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " online)", {}, data,
          listed);
  Compare("two processors (taskset -c 0,1: one helper thread)", {"taskset", "-c", "0,1"}, data,
          listed);
  if (kept == nullptr) fs::remove_all(data);
  return 0;
}
