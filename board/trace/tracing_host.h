#pragma once
// A host that records each operation a module calls on it, in call order, and has another host
// do the work. An operation that returns nothing is recorded when it is called, one that returns
// a value when it returns, with its result; operations that run inside another (a key's hook
// inside a poll, a nested run of the module inside a menu function) come in that order. A menu
// function is recorded when it is called, and again as HostMenuFunctionDone with its result
// when it returns. The end of a run is recorded as HostExit or HostStayResident.
#include "board/trace/call_record.h"
#include "host/host.h"
#include "host/host_operations.h"

namespace kestovar::board {

// Its operations are marked cold: a trace is for finding out, and the compiler may then take
// the node's own operations for the likely ones behind a module's calls, and inline them there.
class TracingHost : public Host {
 public:
  // Both are kept by reference, and need not be complete until the first call.
  TracingHost(Host& inner, CallRecord& record) : inner_(inner), record_(record) {}

  // Records the end of a run that reached the inner host rather than this one.
  void RecordRunEnding(int result);

#define KESTOVAR_TRACED_OPERATION(Result, Name, Parameters, ...) \
  [[gnu::cold]] Result Name Parameters override;
  KESTOVAR_HOST_OPERATIONS(KESTOVAR_TRACED_OPERATION)
#undef KESTOVAR_TRACED_OPERATION
  using pc::FileSystem::FindFirst;

 protected:
  void OnRunEnding(int result) override;

 private:
  void Add(std::string_view operation, TraceArguments arguments, const TraceValue& result) {
    if (record_.on()) record_.Add(operation, arguments, result);
  }

  Host& inner_;
  CallRecord& record_;
};

}  // namespace kestovar::board
