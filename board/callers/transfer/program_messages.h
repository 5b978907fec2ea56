#pragma once
// What a transfer program writes on its standard error, split into lines for the log and read for
// the files it reports: "Sending: NAME" or "Receiving: NAME" when it starts on a file, then
// updates that each end with a carriage return; a receiving program's say "Bytes received:
// N/ SIZE ...", the last with N equal to SIZE once the file is whole.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kestovar::board {

// The words of a transfer program's command with "-vv" after the program's name: without it the
// program says nothing about its files on a pipe.
std::vector<std::string> TalkativeCommand(const std::string& command);

class ProgramMessages {
 public:
  struct Hooks {
    // Each line ended by LF, without it, quoted for a terminal (control bytes as \xHH).
    std::function<void(std::string_view line)> log;
    std::function<void(std::string_view name)> file_started;
    // An update of a file coming in: "Bytes received: N/ SIZE ...".
    std::function<void(std::uint64_t bytes, std::uint64_t size)> file_received;
  };
  // Longest line kept; the rest of a longer one is dropped.
  static constexpr std::size_t kLineLimit = 512;

  explicit ProgramMessages(Hooks hooks) : hooks_(std::move(hooks)) {}
  void Take(std::string_view bytes);
  // Hands on a last line that had no LF.
  void Finish();

 private:
  void OnPiece(bool line_end);

  Hooks hooks_;
  std::string piece_;  // the text since the last CR or LF
  std::string line_;   // the text since the last LF, less the progress updates
};

}  // namespace kestovar::board
