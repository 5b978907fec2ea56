#pragma once
// What the board's programs share on their command lines: the exit codes and the reader of
// words and options.
#include <optional>
#include <string>
#include <vector>

namespace kestovar::board {

// Exit codes of the programs.
inline constexpr int kExitOrdinary = 0;  // the module's run ended in the ordinary way
inline constexpr int kExitError = 1;     // the board could not start or went wrong
inline constexpr int kExitUsage = 2;     // the command line was wrong
inline constexpr int kExitResident = 3;  // the run ended resident; the session then ended
inline constexpr int kExitSignal = 128;  // plus the signal's number

// Reads a command line's arguments one at a time: words, and options ("--name", until a "--"
// that ends them), with the value an option takes from the argument after it.
class ArgumentReader {
 public:
  explicit ArgumentReader(const std::vector<std::string>& arguments) : arguments_(arguments) {}
  // Moves to the next argument, past a "--" that ends the options; false at the end.
  bool Next();
  const std::string& argument() const { return arguments_[at_]; }
  bool IsOption() const { return !options_done_ && argument().starts_with("--"); }
  // The current option's value, the argument after it; nullopt and a message when none is left.
  std::optional<std::string> Value(std::string& error);

 private:
  const std::vector<std::string>& arguments_;
  std::size_t at_ = 0;
  bool started_ = false;
  bool options_done_ = false;
};

}  // namespace kestovar::board
