#pragma once
// The host the viewer benchmarks run on: the test host's files and screen model, with the screen
// operations doing only what the board does with them (memory writes into the node's screen
// model, no call record), and keys coming from a short list of runs ("2" a million times, then
// "8"), so that a long script costs no memory. The moments the keys come are kept, so that a
// benchmark can time one step of paging.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/test_host.h"

namespace kestovar::bench {

class BenchHost : public testing::TestHost {
 public:
  using Clock = std::chrono::steady_clock;

  struct KeyRun {
    char key;
    std::int64_t times;
  };

  BenchHost() { set_recording(false); }

  // The keys to give, in runs; after the last one every poll gives "q".
  void Keys(std::vector<KeyRun> runs) { runs_ = std::move(runs); }
  // The time from each delivery of `key` to the delivery of the key after it.
  void TimeKey(char key) { timed_key_ = key; }
  const std::vector<double>& timed_ms() const { return timed_ms_; }

  void HostPrint(std::string_view text) override {
    if (text.size() == 1 && screen().TryWriteGlyph(static_cast<std::uint8_t>(text.front()))) {
      return;  // one glyph with room on the line, written in place as the node writes it
    }
    screen().Write(text);
  }
  void HostPutChar(int character) override {
    screen().Write(static_cast<std::uint8_t>(character & 0xFF));
  }
  void HostSetColor(std::uint8_t attribute) override { screen().SetColor(attribute); }
  void HostGotoXY(int column, int row) override { screen().GotoXY(column, row); }
  void HostClearEol() override { screen().ClearEol(); }
  int HostMenuFunction(int, std::string_view) override { return 1; }

  std::uint8_t HostPollKey() override {
    char key = 'q';
    while (run_ < runs_.size() && runs_[run_].times == 0) ++run_;
    if (run_ < runs_.size()) {
      key = runs_[run_].key;
      --runs_[run_].times;
    }
    const Clock::time_point now = Clock::now();
    if (last_key_ == timed_key_ && timed_key_ != 0) {
      timed_ms_.push_back(std::chrono::duration<double, std::milli>(now - last_time_).count());
    }
    last_key_ = key;
    last_time_ = now;
    return static_cast<std::uint8_t>(key);
  }

 private:
  std::vector<KeyRun> runs_;
  std::size_t run_ = 0;
  char timed_key_ = 0;
  char last_key_ = 0;
  Clock::time_point last_time_;
  std::vector<double> timed_ms_;
};

}  // namespace kestovar::bench
