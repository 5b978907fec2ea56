#pragma once
// One message over a Unix socket that carries, beside its bytes, a descriptor of the sender's:
// the receiver gets a descriptor of its own for the same open file.
#include <sys/types.h>

#include <cstddef>

namespace kestovar::board {

// Sends `size` bytes of `data` with `fd` (sendmsg's `flags`, MSG_NOSIGNAL always); what
// sendmsg returned.
ssize_t SendWithDescriptor(int socket, const void* data, std::size_t size, int fd, int flags = 0);

struct ReceivedMessage {
  ssize_t size = -1;       // what recvmsg returned
  int fd = -1;             // the descriptor that came with it (close-on-exec), or -1
  bool truncated = false;  // the message was longer than the room given
};

// Receives one message into `data` (at most `size` bytes) and the descriptor that came with it.
ReceivedMessage ReceiveWithDescriptor(int socket, void* data, std::size_t size);

}  // namespace kestovar::board
