#pragma once
// The one signal that ends a run at once from any call depth. Only a host catches it: at the
// run boundary and around each hook call. It is deliberately not a std::exception, so that no
// general handler can swallow it.
#include <utility>

namespace kestovar {

class RunEnding {
 public:
  static constexpr int kOrdinary = 0;
  static constexpr int kResident = -1;
  explicit RunEnding(int result) : result_(result) {}
  int result() const { return result_; }

 private:
  int result_;
};

// Runs one module run or hook call and returns the result a RunEnding carried, or
// `otherwise` when the call returned in the ordinary way.
template <typename Call>
int CatchRunEnding(Call&& call, int otherwise) {
  try {
    std::forward<Call>(call)();
  } catch (const RunEnding& ending) {
    return ending.result();
  }
  return otherwise;
}

}  // namespace kestovar
