/*
 * Moves and Close go through Release, which leaves -1 behind, so no descriptor is closed twice,
 * even when Close reports an error.
 */
#include "board/platform/owned_fd.h"

#include <unistd.h>

namespace kestovar::board {

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
  if (this != &other) {
    Reset();
    fd_ = other.Release();
  }
  return *this;
}

int OwnedFd::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void OwnedFd::Reset() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool OwnedFd::Close() {
  return close(Release()) == 0;
}

}  // namespace kestovar::board
