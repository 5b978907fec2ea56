#pragma once
// Relays a transfer program's bytes to and from a caller's telnet connection until the program
// ends or the caller drops, with the channel in raw data mode and BINARY negotiated both ways.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include "board/callers/telnet/telnet_connection.h"
#include "board/callers/transfer/child_process.h"

namespace kestovar::board {

struct RelayHooks {
  // Bytes the program wrote on its standard error, as they come.
  std::function<void(std::string_view)> errors;
  // Called now and then with the bytes relayed each way so far.
  std::function<void(std::uint64_t to_caller, std::uint64_t from_caller)> progress;
  // Asked now and then; true ends the program's group at once.
  std::function<bool()> stop;
};

struct RelayOutcome {
  bool caller_dropped = false;
  bool exited_cleanly = false;  // the program ended by itself with status 0
  std::uint64_t to_caller = 0;
  std::uint64_t from_caller = 0;
};

// Turns the channel's raw data mode and BINARY on for its life, and back as they were after.
class BinaryTransferMode {
 public:
  // How long the caller has to answer the BINARY request; the transfer starts anyway after it.
  static constexpr std::chrono::milliseconds kAnswerWait{2000};

  // Data the caller sends while the answers are awaited is kept in `early_data`.
  BinaryTransferMode(TelnetConnection& connection, std::string& early_data);
  ~BinaryTransferMode();
  BinaryTransferMode(const BinaryTransferMode&) = delete;
  BinaryTransferMode& operator=(const BinaryTransferMode&) = delete;

 private:
  TelnetConnection& connection_;
  bool was_raw_;
  bool was_binary_;
};

// Relays until the program ends (its output closed and the process gone), the caller drops or
// the stop hook says so;
// the program's whole group is ended and reaped before this returns. What the caller's program
// sends after the board's ended (the protocol's last words) is dropped, until the line is quiet;
// a closing header sent again is answered with "OO".
RelayOutcome RelayTransfer(TelnetConnection& connection, ChildProcess& child,
                           const RelayHooks& hooks);

}  // namespace kestovar::board
