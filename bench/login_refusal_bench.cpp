// Benchmark of a refused login: a try with a name nobody has, and one with a user without a
// password, beside a try with a wrong password (the anchor), in one run. Ratios near 1 show that
// the time of the answer does not tell a caller which names exist.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "board/auth/password_hash.h"
#include "board/callers/login/login_dialog.h"

namespace {

using namespace kestovar::board;
using Clock = std::chrono::steady_clock;

// A caller who types one name and one password, then hangs up.
class OneTry : public LineIo {
 public:
  OneTry(std::string name, std::string password) : lines_{std::move(name), std::move(password)} {}
  void Write(std::string_view) override {}
  LineRead ReadLine(std::size_t, Echo, std::chrono::milliseconds) override {
    if (next_ >= 2) return {LineRead::End::kHungUp, {}};
    return {LineRead::End::kLine, lines_[next_++]};
  }

 private:
  std::string lines_[2];
  int next_ = 0;
};

// Milliseconds of one refused try.
double TryMs(UserStore& users, const std::string& name) {
  OneTry caller(name, "not the password");
  const auto start = Clock::now();
  const auto result = RunLoginDialog(caller, users, {}, [](std::string_view) {});
  benchmark::DoNotOptimize(result.end);
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void BM_RefusedLoginsTakeTheSameTime(benchmark::State& state) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("kestovar-login-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string error;
  auto users = UserStore::Open(dir / kUserDatabaseFile, error);
  if (!users || !users->Add("Ann", 10, HashPassword("open sesame"), LocalDay(), error) ||
      !users->Add("Nopass", 10, std::nullopt, LocalDay(), error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  double wrong = 1e300;
  double unknown = 1e300;
  double no_password = 1e300;
  for (auto _ : state) {
    wrong = std::min(wrong, TryMs(*users, "Ann"));
    unknown = std::min(unknown, TryMs(*users, "Nobody"));
    no_password = std::min(no_password, TryMs(*users, "Nopass"));
  }
  state.counters["wrong_password_ms"] = wrong;
  state.counters["unknown_ratio"] = unknown / wrong;
  state.counters["no_password_ratio"] = no_password / wrong;
  std::printf(
      "refused try: wrong password %.2f ms, unknown name %.2f ms (ratio %.2f), user without a "
      "password %.2f ms (ratio %.2f)\n",
      wrong, unknown, unknown / wrong, no_password, no_password / wrong);
  users.reset();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_RefusedLoginsTakeTheSameTime)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
