#pragma once
// Processes for the tests of who is on line: one that has ended and been reaped, and one that has
// ended but not been reaped yet.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace kestovar::board::testing {

// A child that ends at once and is not waited for: until Reap, it is a zombie.
class EndedChild {
 public:
  EndedChild() : pid_(fork()) {
    if (pid_ == 0) _exit(0);
    if (pid_ < 0) std::abort();
    // Its state turns to Z once it has ended.
    siginfo_t info{};
    waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
  }
  ~EndedChild() { Reap(); }
  EndedChild(const EndedChild&) = delete;
  EndedChild& operator=(const EndedChild&) = delete;

  pid_t pid() const { return pid_; }
  void Reap() {
    if (reaped_) return;
    waitpid(pid_, nullptr, 0);
    reaped_ = true;
  }

 private:
  pid_t pid_;
  bool reaped_ = false;
};

}  // namespace kestovar::board::testing
