/*
 * Steps through a command line; Next drops the first "--", and Value uses up the argument after
 * the current one.
 */
#include "board/system/arguments.h"

#include "board/charset/quoted.h"

namespace kestovar::board {

bool ArgumentReader::Next() {
  while (true) {
    // The first call stays at index 0.
    if (started_) ++at_;
    started_ = true;
    if (at_ >= arguments_.size()) return false;
    if (options_done_ || arguments_[at_] != "--") return true;
    options_done_ = true;
  }
}

std::optional<std::string> ArgumentReader::Value(std::string& error) {
  if (at_ + 1 >= arguments_.size()) {
    error = QuotedForTerminal(argument()) + " needs a value";
    return std::nullopt;
  }
  return arguments_[++at_];
}

}  // namespace kestovar::board
