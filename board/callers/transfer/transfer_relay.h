#pragma once
// Relays a transfer program's bytes to and from a caller's connection until the program ends or
// the caller drops, with the connection in raw mode.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include "board/callers/connection/caller_connection.h"
#include "board/callers/transfer/child_process.h"

namespace kestovar::board {

struct RelayHooks {
  // Bytes the program wrote on its standard error, as they come.
  std::function<void(std::string_view)> errors;
  // Called now and then with the bytes relayed each way so far.
  std::function<void(std::uint64_t to_caller, std::uint64_t from_caller)> progress;
  // Asked now and then; true ends the program's group at once.
  std::function<bool()> stop;
  // What the caller typed before the relay began, given to the program before anything else.
  std::string typed_ahead;
};

struct RelayOutcome {
  bool caller_dropped = false;
  bool exited_cleanly = false;  // the program ended by itself with status 0
  // The caller sent ZMODEM's abort, five CAN in a row: the program was ended at once, whatever
  // it was doing (a sender waiting for its answer would wait for a minute).
  bool caller_cancelled = false;
  std::uint64_t to_caller = 0;
  std::uint64_t from_caller = 0;
};

// Turns the connection's raw mode on for its life, and back as it was after.
class BinaryTransferMode {
 public:
  // Data the caller sends while raw mode is agreed is kept in `early_data`.
  BinaryTransferMode(CallerConnection& connection, std::string& early_data);
  ~BinaryTransferMode();
  BinaryTransferMode(const BinaryTransferMode&) = delete;
  BinaryTransferMode& operator=(const BinaryTransferMode&) = delete;

 private:
  CallerConnection& connection_;
  bool was_raw_;
};

// Relays until the program ends (its output closed and the process gone), the caller drops or
// the stop hook says so;
// the program's whole group is ended and reaped before this returns. What the caller's program
// sends after the board's ended (the protocol's last words) is dropped, until the line is quiet;
// a closing header sent again is answered with "OO".
RelayOutcome RelayTransfer(CallerConnection& connection, ChildProcess& child,
                           const RelayHooks& hooks);

}  // namespace kestovar::board
