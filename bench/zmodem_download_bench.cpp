// Benchmarks of a 100 MB download to a caller: sz through the board's relay and telnet layer over
// a socket pair, with a real rz behind a telnet client on the caller's side, beside the same sz
// straight into rz over a socket pair (the anchor) in the same run. The ratio is the relay's
// share of the direct rate, timed to the end of the caller's rz; the time until the board has
// its line back (the protocol's last words dropped) is shown beside it. An upload the other way
// (the caller's sz, the board's rz in ReceiveFiles) beside sz into the board's rz directly.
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
#include "board/callers/transfer/receive_files.h"
#include "board/callers/transfer/send_files.h"
#include "board/system/board_settings.h"
#include "tests/board/callers/transfer/caller_side.h"

extern char** environ;

namespace {

using namespace kestovar::board;
using Clock = std::chrono::steady_clock;

// 100 × 1,048,576 = 104,857,600 bytes. The relayed copy must have exactly this size to count as
// whole, and the rates divide by 1,048,576 too, so both are worked out from exactly 100 MB.
constexpr std::size_t kFileSize = 100 * 1024 * 1024;

// The fixed seed gives the same bytes in each run, so results from different runs can be compared.
void WriteRandomFile(const std::filesystem::path& file) {
  std::mt19937_64 random(3);
  std::string bytes(kFileSize, '\0');
  // Fills eight bytes per random word. The size is a multiple of 8 (13,107,200 words), so no tail
  // of zero bytes is left; another size could leave up to seven.
  for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) {
    const std::uint64_t word = random();
    std::memcpy(bytes.data() + at, &word, 8);
  }
  std::ofstream(file, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Starts a program found on PATH with `in` and `out` as its standard input and output, its errors
// discarded and `dir` as its working directory. The caller keeps its own descriptors and must wait
// for the returned pid.
pid_t Spawn(const std::vector<std::string>& words, int in, int out,
            const std::filesystem::path& dir) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // The actions run in the order they were added, so this must follow the dup2 calls that still
  // need `in` and `out`. Without it rz would inherit the write end of its own input pipe and could
  // not see end of file when sz exits.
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

// Seconds of `sender` (its words, the file last) straight into `receiver` in `into`, over a socket
// pair: the same programs with the same options as through the board, nothing between them.
double DirectSeconds(const std::vector<std::string>& sender, const std::filesystem::path& file,
                     const std::vector<std::string>& receiver, const std::filesystem::path& into) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return 0;
  const auto start = Clock::now();
  const pid_t rz = Spawn(receiver, ends[1], ends[1], into);
  auto sz_words = sender;
  sz_words.push_back(file.string());
  const pid_t sz = Spawn(sz_words, ends[0], ends[0], into);
  close(ends[0]);
  close(ends[1]);
  waitpid(sz, nullptr, 0);
  waitpid(rz, nullptr, 0);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

const std::vector<std::string> kCallerReceives = {"rz", "--zmodem", "--binary", "--restricted"};
const std::vector<std::string> kCallerSends = {"sz", "--zmodem", "--binary"};

struct Relayed {
  double caller_seconds = 0;  // until the caller's rz ended: the download as the caller sees it
  double board_seconds = 0;   // until SendFiles returned, the line quiet again
};

// The same download through SendFiles and the telnet layer.
Relayed RelayedSeconds(const std::filesystem::path& file, const std::filesystem::path& into) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return {};
  const auto start = Clock::now();
  TelnetConnection board(ends[0]);
  kestovar::testing::CallerSide caller(ends[1], kCallerReceives, into);
  const auto result = SendFiles(board, {{file}, 1'000'000'000, BoardSettings{}.zmodem_send}, {});
  const auto board_back = Clock::now();
  caller.Finish();
  benchmark::DoNotOptimize(result.bytes_sent);
  return {std::chrono::duration<double>(caller.ended_at() - start).count(),
          std::chrono::duration<double>(board_back - start).count()};
}

void BM_DownloadThroughTheRelay(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("kestovar-zmodem-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "direct");
  std::filesystem::create_directories(dir / "relayed");
  WriteRandomFile(dir / "DOWNLOAD.BIN");
  double direct = 1e300;
  Relayed relayed{1e300, 1e300};
  for (auto _ : state) {
    std::filesystem::remove(dir / "direct/DOWNLOAD.BIN");
    std::filesystem::remove(dir / "relayed/DOWNLOAD.BIN");
    direct = std::min(direct, DirectSeconds(CommandWords(BoardSettings{}.zmodem_send),
                                            dir / "DOWNLOAD.BIN", kCallerReceives, dir / "direct"));
    const Relayed run = RelayedSeconds(dir / "DOWNLOAD.BIN", dir / "relayed");
    relayed.caller_seconds = std::min(relayed.caller_seconds, run.caller_seconds);
    relayed.board_seconds = std::min(relayed.board_seconds, run.board_seconds);
    if (std::filesystem::file_size(dir / "relayed/DOWNLOAD.BIN") != kFileSize) {
      state.SkipWithError("the relayed download did not arrive whole");
      break;
    }
  }
  const double megabytes = static_cast<double>(kFileSize) / (1024 * 1024);
  state.counters["direct_MBps"] = megabytes / direct;
  state.counters["relayed_MBps"] = megabytes / relayed.caller_seconds;
  state.counters["ratio"] = direct / relayed.caller_seconds;
  state.counters["board_back_ratio"] = direct / relayed.board_seconds;
  std::printf(
      "100 MB download: sz into rz %.1f MB/s, through the relay %.1f MB/s (ratio %.2f); "
      "the board back after %.2f s (ratio %.2f)\n",
      megabytes / direct, megabytes / relayed.caller_seconds, direct / relayed.caller_seconds,
      relayed.board_seconds, direct / relayed.board_seconds);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_DownloadThroughTheRelay)->Unit(benchmark::kMillisecond)->Iterations(3);

// Seconds of an upload of `file` through ReceiveFiles and the telnet layer, until the caller's sz
// ended (the board then checks and copies the file, which is not the transfer's).
double UploadSeconds(const std::filesystem::path& file, const std::filesystem::path& board) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return 0;
  const auto start = Clock::now();
  TelnetConnection connection(ends[0]);
  auto words = kCallerSends;
  words.push_back(file.string());
  kestovar::testing::CallerSide caller(ends[1], words, file.parent_path());
  const auto result = ReceiveFiles(
      connection, {board / "call", board / "UPLOAD", BoardSettings{}.zmodem_receive}, {});
  caller.Finish();
  benchmark::DoNotOptimize(result.files.size());
  return std::chrono::duration<double>(caller.ended_at() - start).count();
}

void BM_UploadThroughTheRelay(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("kestovar-zmodem-upload-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "caller");
  std::filesystem::create_directories(dir / "direct");
  std::filesystem::create_directories(dir / "board/UPLOAD");
  WriteRandomFile(dir / "caller/UPLOAD.BIN");
  double direct = 1e300;
  double relayed = 1e300;
  for (auto _ : state) {
    std::filesystem::remove(dir / "direct/UPLOAD.BIN");
    std::filesystem::remove(dir / "board/UPLOAD/UPLOAD.BIN");
    direct = std::min(direct,
                      DirectSeconds(kCallerSends, dir / "caller/UPLOAD.BIN",
                                    CommandWords(BoardSettings{}.zmodem_receive), dir / "direct"));
    relayed = std::min(relayed, UploadSeconds(dir / "caller/UPLOAD.BIN", dir / "board"));
    std::error_code failed;
    if (std::filesystem::file_size(dir / "board/UPLOAD/UPLOAD.BIN", failed) != kFileSize) {
      state.SkipWithError("the relayed upload did not arrive whole");
      break;
    }
  }
  const double megabytes = static_cast<double>(kFileSize) / (1024 * 1024);
  state.counters["direct_MBps"] = megabytes / direct;
  state.counters["relayed_MBps"] = megabytes / relayed;
  state.counters["ratio"] = direct / relayed;
  std::printf("100 MB upload: sz into rz %.1f MB/s, through the relay %.1f MB/s (ratio %.2f)\n",
              megabytes / direct, megabytes / relayed, direct / relayed);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_UploadThroughTheRelay)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
