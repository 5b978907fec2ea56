#pragma once
// The node's screen while a transfer owns the caller's connection: a progress box with the file's
// name, a bar, the bytes, the rate and the time left, drawn on the screen model and shown on the
// local console alone (a sysop at the node, or one watching it), since nothing but the protocol's
// bytes may reach the caller meanwhile. The caller's terminal is drawn anew when it is over.
#include <map>
#include <string>
#include <string_view>

#include "board/callers/transfer/transfer_result.h"

namespace kestovar::board {

class NodeView;
class CallerConnection;

// The caller's connection that a transfer goes over; none (said and logged, under `what`) on a
// node without one.
CallerConnection* TransferConnection(NodeView& node, std::string_view what);

class TransferScreen {
 public:
  // Holds the caller's connection for the transfer and draws the box under `title`.
  TransferScreen(NodeView& node, std::string_view title);
  // Gives the caller's connection back (the caller's terminal is drawn anew at the next render).
  void Release();
  ~TransferScreen() { Release(); }
  TransferScreen(const TransferScreen&) = delete;
  TransferScreen& operator=(const TransferScreen&) = delete;

  // Hooks for the transfer: the program's messages to the activity log, progress to the box,
  // and a stop once a signal asks the session to end.
  TransferHooks Hooks();
  // The last rate seen while `file` (as the program names it) was moving, in bytes a second;
  // the transfer's last rate for a name the program never gave.
  double RateOf(const std::string& file) const;

 private:
  void Draw(const TransferProgress& progress);

  NodeView& node_;
  bool held_ = true;
  std::map<std::string, double> rates_;
  double last_rate_ = 0;
};

// "12.3 KB/s" for a rate in bytes a second.
std::string RateText(double bytes_per_second);

}  // namespace kestovar::board
