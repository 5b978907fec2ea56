#pragma once
// Folding of the trace: a group of up to kLongestGroup lines that comes again and again (a spin
// wheel's steps while a file is counted, a bar's cells) is written out twice, then as one line
// {"op":"repeat","calls":C,"times":T}: the C lines just above it come T more times at that
// point. The lines above a repeat line are never repeat lines themselves, so a reader expands
// the trace by replacing each repeat line with T copies of the C lines before it, and gets back
// every line exactly, in order.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kestovar::board {

class TraceFolder {
 public:
  static constexpr std::size_t kLongestGroup = 32;

  // `write` gets each line of the folded trace, without its line break.
  explicit TraceFolder(std::function<void(std::string_view)> write) : write_(std::move(write)) {}

  // One line of the trace as it happens, without its line break.
  void Add(std::string_view line);
  // Writes what a repeat still holds back (at the end of the trace).
  void Finish();

 private:
  struct Recent {
    std::string line;
    std::size_t hash = 0;
  };

  bool SameAsBefore(std::string_view line, std::size_t hash, std::size_t distance) const;
  const Recent& Back(std::size_t distance) const;
  void Remember(std::string_view line, std::size_t hash);
  void StartRepeat(std::size_t group);
  void EndRepeat();

  std::function<void(std::string_view)> write_;
  std::array<Recent, kLongestGroup> recent_{};  // the last lines added, as a ring
  std::uint64_t added_ = 0;
  // runs_[d - 1]: how many lines in a row have each been equal to the line d before it.
  std::array<std::size_t, kLongestGroup> runs_{};
  std::size_t group_ = 0;    // the group being repeated (0: none)
  std::uint64_t times_ = 0;  // whole further copies of it so far
  std::size_t partial_ = 0;  // lines of the copy under way, held back
};

}  // namespace kestovar::board
