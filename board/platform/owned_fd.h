#pragma once
// A file descriptor, closed when it goes.

namespace kestovar::board {

class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  ~OwnedFd() { Reset(); }
  OwnedFd(OwnedFd&& other) noexcept : fd_(other.Release()) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept;
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;

  int get() const { return fd_; }
  // Hands the descriptor over; this one owns none after it.
  int Release();
  // Closes it now, if there is one.
  void Reset();
  // Closes it now; false when the close reports an error (data not written).
  bool Close();

 private:
  int fd_ = -1;
};

}  // namespace kestovar::board
