/*
 * Forwards each host operation to inner_ and adds its line to record_, with the overrides
 * generated from one list. KESTOVAR_HOST_OPERATIONS hands each entry to KESTOVAR_TRACED_OPERATION,
 * whose When word, pasted onto KESTOVAR_TRACE_, picks Before, After or Around. Those templates fix
 * the order of the inner call and the recording. While the record is off the call still goes
 * through and only the line is left out.
 */
#include "board/trace/tracing_host.h"

#include <algorithm>
#include <type_traits>

namespace kestovar::board {
namespace {

using V = TraceValue;

std::string_view IdleName(pc::IdleCall call) {
  switch (call) {
    case pc::IdleCall::kInt28:
      return "int 28h";
    case pc::IdleCall::kInt2F_1680:
      return "int 2Fh AX=1680h";
    case pc::IdleCall::kInt38_0703:
      return "int 38h AX=0703h";
    case pc::IdleCall::kIntF4:
      return "int F4h";
    case pc::IdleCall::kInt15_101A:
      return "int 15h AX=101Ah";
    case pc::IdleCall::kInt15_1000:
      return "int 15h AX=1000h";
    case pc::IdleCall::kInt15_1025:
      return "int 15h AX=1025h";
  }
  // Reached only by a value outside the cases above; without a default label the compiler can warn
  // about an enumerator that has no case.
  return "?";
}

std::string_view ModeName(pc::BinaryMode mode) {
  switch (mode) {
    case pc::BinaryMode::kRead:
      return "rb";
    case pc::BinaryMode::kUpdate:
      return "r+b";
    case pc::BinaryMode::kCreate:
      return "w+b";
    case pc::BinaryMode::kCreateExclusive:
      return "create-exclusive";
  }
  return "?";
}

// The text a zero-terminated buffer holds.
std::string_view TextBefore0(std::span<const char> buffer) {
  // With no zero byte the view covers the whole buffer: "AB", zero, "C" gives "AB", and a bare
  // "AB" gives "AB" too. The view points into the buffer, which must outlive it.
  const auto end = std::find(buffer.begin(), buffer.end(), '\0');
  return {buffer.data(), static_cast<std::size_t>(end - buffer.begin())};
}

// What an operation that returns nothing hands the record as its result.
struct NoResult {};

// The three ways a call is recorded (see host_operations.h). `record` is given the result, or
// NoResult; `done` records the end of an Around call.
template <class Call, class Record>
auto Before(Call&& call, Record&& record) {
  // The line stands even if the call throws, and operations nested in the call are recorded below
  // it.
  record(NoResult{});
  return call();
}

template <class Call, class Record>
auto After(Call&& call, Record&& record) {
  // A void result cannot be held in a variable, so it needs its own branch.
  if constexpr (std::is_void_v<std::invoke_result_t<Call>>) {
    call();
    record(NoResult{});
  } else {
    auto result = call();
    // Buffers the call fills can be shown here, as it has returned; a call that throws leaves no
    // line.
    record(result);
    return result;
  }
}

// The call must return a value, and one that throws leaves its first line without a closing one.
template <class Call, class Record, class Done>
auto Around(Call&& call, Record&& record, Done&& done) {
  record(NoResult{});
  auto result = call();
  done(result);
  return result;
}

// Strips the parentheses of a list, so (a, b) becomes a, b and fits between braces.
#define KESTOVAR_EXPAND(...) __VA_ARGS__
#define KESTOVAR_FIRST(first, ...) first
#define KESTOVAR_APPLY(macro, arguments) macro arguments

}  // namespace

// One override per operation of the list, as its When says.
#define KESTOVAR_RECORD(Name, Traced, Shown)                               \
  [&]([[maybe_unused]] const auto& result) {                               \
    if (record_.on()) record_.Add(#Name, {KESTOVAR_EXPAND Traced}, Shown); \
  }
#define KESTOVAR_TRACE_Before(Name, Arguments, Traced, Shown) \
  Before([&] { return inner_.Name Arguments; }, KESTOVAR_RECORD(Name, Traced, Shown))
#define KESTOVAR_TRACE_After(Name, Arguments, Traced, Shown) \
  After([&] { return inner_.Name Arguments; }, KESTOVAR_RECORD(Name, Traced, Shown))
// The closing line carries only the first traced argument: (a, b) gives a.
#define KESTOVAR_TRACE_Around(Name, Arguments, Traced, Shown)                             \
  Around([&] { return inner_.Name Arguments; }, KESTOVAR_RECORD(Name, Traced, V::Void()), \
         [&](const auto& result) {                                                        \
           if (record_.on())                                                              \
             record_.Add(#Name "Done", {KESTOVAR_APPLY(KESTOVAR_FIRST, Traced)}, Shown);  \
         })
// Traced and Shown are pasted in as source text, so they can use the operation's parameters and
// `result`, and are evaluated only while the record is on.
#define KESTOVAR_TRACED_OPERATION(Result, Name, Parameters, Arguments, When, Traced, Shown) \
  Result TracingHost::Name Parameters {                                                     \
    return KESTOVAR_TRACE_##When(Name, Arguments, Traced, Shown);                           \
  }

KESTOVAR_HOST_OPERATIONS(KESTOVAR_TRACED_OPERATION)

void TracingHost::OnRunEnding(int result) {
  RecordRunEnding(result);
}

void TracingHost::RecordRunEnding(int result) {
  // The exit value itself is not kept: every result but kResident gives the same line.
  Add(result == RunEnding::kResident ? "HostStayResident" : "HostExit", {}, V::Void());
}

}  // namespace kestovar::board
