// Directory search beside a plain readdir + fstatat loop, in one run, on one generated
// directory of 100,000 files and 1,000 subdirectories (made under /tmp at start, removed at the
// end; KESTOVAR_BENCH_DIR names one to use and keep instead, to measure ls -l on it too):
//   BM_ReaddirStat       readdir and one fstatat per entry: the floor for any listing
//   BM_FindAll           FindFirst / FindNext with mask 10h (directories and files)
//   BM_FindFiles         with mask 0 (ordinary files only)
// Run it in a release build.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "board/platform/linux_file_system.h"

namespace {

namespace fs = std::filesystem;

fs::path& ListedDir() {
  static fs::path path;
  return path;
}

void MakeDirectory(const fs::path& dir) {
  fs::create_directories(dir);
  for (int i = 0; i < 100000; ++i) {
    const std::string name = (dir / ("FILE" + std::to_string(i) + ".TXT")).string();
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      if (i % 7 == 0) (void)!write(fd, "some bytes", 10);
      close(fd);
    }
  }
  for (int i = 0; i < 1000; ++i) fs::create_directory(dir / ("DIR" + std::to_string(i)));
}

void BM_ReaddirStat(benchmark::State& state) {
  std::int64_t entries = 0;
  for (auto _ : state) {
    DIR* dir = opendir(ListedDir().c_str());
    entries = 0;
    while (const dirent* entry = readdir(dir)) {
      struct stat info;
      if (fstatat(dirfd(dir), entry->d_name, &info, 0) == 0) ++entries;
    }
    closedir(dir);
    benchmark::DoNotOptimize(entries);
  }
  state.counters["entries"] = static_cast<double>(entries);
}

void Find(benchmark::State& state, std::uint8_t mask) {
  kestovar::board::LinuxFileSystem files;
  const std::string pattern = (ListedDir() / "*.*").string();
  std::int64_t entries = 0;
  for (auto _ : state) {
    kestovar::pc::DirEntry entry;
    entries = 0;
    if (auto search = files.FindFirst(pattern, mask, entry)) {
      do {
        ++entries;
      } while (search->FindNext(entry));
    }
    benchmark::DoNotOptimize(entries);
  }
  state.counters["entries"] = static_cast<double>(entries);
}

void BM_FindAll(benchmark::State& state) {
  Find(state, 0x10);
}
void BM_FindFiles(benchmark::State& state) {
  Find(state, 0x00);
}

BENCHMARK(BM_ReaddirStat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindFiles)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const char* kept = std::getenv("KESTOVAR_BENCH_DIR");
  fs::path made;
  if (kept != nullptr) {
    ListedDir() = kept;
    if (!fs::exists(ListedDir())) MakeDirectory(ListedDir());
  } else {
    std::string dir = (fs::temp_directory_path() / "kestovar-pc-dirbench-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) return 1;
    made = dir;
    ListedDir() = made / "listed";
    MakeDirectory(ListedDir());
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!made.empty()) fs::remove_all(made);
  return 0;
}
