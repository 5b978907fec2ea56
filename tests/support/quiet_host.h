#pragma once
// A host whose every operation does nothing and gives the empty value (0, "", none), made from
// the list of the host's operations: a test's own host overrides only what the test needs.
#include <memory>
#include <span>
#include <string>

#include "host/host.h"
#include "host/host_operations.h"

namespace kestovar::testing {

class QuietHost : public Host {
 public:
#define KESTOVAR_QUIET_OPERATION(Result, Name, Parameters, Arguments, ...) \
  Result Name Parameters override {                                        \
    Unused Arguments;                                                      \
    return Result();                                                       \
  }
  KESTOVAR_HOST_OPERATIONS(KESTOVAR_QUIET_OPERATION)
#undef KESTOVAR_QUIET_OPERATION
  using pc::FileSystem::FindFirst;

 private:
  template <class... Arguments>
  static void Unused(const Arguments&... /*arguments*/) {}
};

}  // namespace kestovar::testing
