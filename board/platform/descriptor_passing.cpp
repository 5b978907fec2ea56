/*
 * Carries an open descriptor beside ordinary bytes in one socket message, as SCM_RIGHTS control
 * data. Sending and receiving share one structure that ties the data, the control buffer and the
 * message header together for the length of the call.
 */
#include "board/platform/descriptor_passing.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace kestovar::board {
namespace {

// A message of one part with room for one descriptor; it points into itself, so it stays put.
struct OneDescriptorMessage {
  OneDescriptorMessage(void* data, std::size_t size) : part{data, size} {
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
  }
  OneDescriptorMessage(const OneDescriptorMessage&) = delete;
  OneDescriptorMessage& operator=(const OneDescriptorMessage&) = delete;

  iovec part;
  // The union-free buffer is aligned because it is accessed as a cmsghdr; CMSG_SPACE counts the
  // padding that CMSG_LEN leaves out.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
};

}  // namespace

ssize_t SendWithDescriptor(int socket, const void* data, std::size_t size, int fd, int flags) {
  // iovec has no const form, but sendmsg only reads the data.
  OneDescriptorMessage sending(const_cast<void*>(data), size);
  msghdr& message = sending.message;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
  ssize_t sent;
  do {
    // With MSG_NOSIGNAL a closed peer gives EPIPE instead of a SIGPIPE that could end the process.
    sent = sendmsg(socket, &message, flags | MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent;
}

ReceivedMessage ReceiveWithDescriptor(int socket, void* data, std::size_t size) {
  OneDescriptorMessage receiving(data, size);
  msghdr& message = receiving.message;
  ReceivedMessage received;
  // The flag sets close-on-exec as the descriptor arrives, leaving no moment in which another
  // thread's fork and exec could inherit it.
  received.size = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
  if (received.size < 0) return received;
  received.truncated = (message.msg_flags & MSG_TRUNC) != 0;
  const cmsghdr* header = CMSG_FIRSTHDR(&message);
  if (header != nullptr && header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS &&
      header->cmsg_len == CMSG_LEN(sizeof(int))) {
    std::memcpy(&received.fd, CMSG_DATA(header), sizeof received.fd);
  }
  return received;
}

}  // namespace kestovar::board
