// Benchmark of a 100 MB download to a caller: sz through the board's relay and telnet layer over
// a socket pair, with a real rz behind a telnet client on the caller's side, beside sz piped
// straight into rz (the anchor) in the same run. The ratio is the relay's share of the direct
// rate.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "board/callers/telnet/telnet_connection.h"
#include "board/callers/transfer/send_files.h"
#include "board/system/board_settings.h"
#include "tests/board/callers/transfer/caller_side.h"

extern char** environ;

namespace {

using namespace kestovar::board;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kFileSize = 100 * 1024 * 1024;

void WriteRandomFile(const std::filesystem::path& file) {
  std::mt19937_64 random(3);
  std::string bytes(kFileSize, '\0');
  for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) {
    const std::uint64_t word = random();
    std::memcpy(bytes.data() + at, &word, 8);
  }
  std::ofstream(file, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

pid_t Spawn(const std::vector<std::string>& words, int in, int out,
            const std::filesystem::path& dir) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  std::vector<char*> argv;
  for (const auto& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Seconds of sz piped straight into rz.
double DirectSeconds(const std::filesystem::path& file, const std::filesystem::path& into) {
  int to_rz[2], to_sz[2];
  if (pipe(to_rz) != 0 || pipe(to_sz) != 0) return 0;
  const auto start = Clock::now();
  const pid_t rz = Spawn({"rz", "--zmodem", "--binary", "--restricted"}, to_rz[0], to_sz[1], into);
  auto sz_words = CommandWords(BoardSettings{}.zmodem_send);
  sz_words.push_back(file.string());
  const pid_t sz = Spawn(sz_words, to_sz[0], to_rz[1], into);
  for (const int fd : {to_rz[0], to_rz[1], to_sz[0], to_sz[1]}) close(fd);
  waitpid(sz, nullptr, 0);
  waitpid(rz, nullptr, 0);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds of the same download through SendFiles and the telnet layer.
double RelayedSeconds(const std::filesystem::path& file, const std::filesystem::path& into) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return 0;
  const auto start = Clock::now();
  TelnetConnection board(ends[0]);
  kestovar::testing::CallerSide caller(ends[1], {"rz", "--zmodem", "--binary", "--restricted"},
                                       into);
  const auto result = SendFiles(board, {{file}, 1'000'000'000, BoardSettings{}.zmodem_send}, {});
  caller.Finish();
  benchmark::DoNotOptimize(result.bytes_sent);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_DownloadThroughTheRelay(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("kestovar-zmodem-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "direct");
  std::filesystem::create_directories(dir / "relayed");
  WriteRandomFile(dir / "DOWNLOAD.BIN");
  double direct = 1e300;
  double relayed = 1e300;
  for (auto _ : state) {
    std::filesystem::remove(dir / "direct/DOWNLOAD.BIN");
    std::filesystem::remove(dir / "relayed/DOWNLOAD.BIN");
    direct = std::min(direct, DirectSeconds(dir / "DOWNLOAD.BIN", dir / "direct"));
    relayed = std::min(relayed, RelayedSeconds(dir / "DOWNLOAD.BIN", dir / "relayed"));
    if (std::filesystem::file_size(dir / "relayed/DOWNLOAD.BIN") != kFileSize) {
      state.SkipWithError("the relayed download did not arrive whole");
      break;
    }
  }
  const double megabytes = static_cast<double>(kFileSize) / (1024 * 1024);
  state.counters["direct_MBps"] = megabytes / direct;
  state.counters["relayed_MBps"] = megabytes / relayed;
  state.counters["ratio"] = direct / relayed;
  std::printf("100 MB download: sz into rz %.1f MB/s, through the relay %.1f MB/s (ratio %.2f)\n",
              megabytes / direct, megabytes / relayed, direct / relayed);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_DownloadThroughTheRelay)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
