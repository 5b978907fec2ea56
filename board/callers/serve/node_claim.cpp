/*
 * Asks the server for a node by sending one byte on the channel, then waits for a four-byte number
 * in reply.
 */
#include "board/callers/serve/node_claim.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace kestovar::board {

NodeClaim::~NodeClaim() {
  if (channel_ >= 0) close(channel_);
}

std::optional<int> NodeClaim::Take() {
  if (channel_ < 0) return std::nullopt;
  const char ask = 'N';
  std::int32_t node = 0;
  ssize_t got = 0;
  if (write(channel_, &ask, 1) == 1) {
    do {
      got = read(channel_, &node, sizeof node);
    } while (got < 0 && errno == EINTR);
  }
  // Closed whatever the answer, so a second Take finds no channel and returns nothing.
  close(channel_);
  channel_ = -1;
  if (got != sizeof node || node <= 0) return std::nullopt;
  return node;
}

}  // namespace kestovar::board
