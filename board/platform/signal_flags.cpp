/*
 * Each handler makes a single store into a volatile sig_atomic_t, which a signal cannot leave half
 * written; the accessors hand out pointers, so a loop can both poll a flag and clear it.
 */
#include "board/platform/signal_flags.h"

#include <initializer_list>

namespace kestovar::board {
namespace {

volatile std::sig_atomic_t g_stop_signal = 0;
volatile std::sig_atomic_t g_resized = 0;

extern "C" void OnStopSignal(int signal_number) {
  g_stop_signal = signal_number;
}

extern "C" void OnResize(int) {
  g_resized = 1;
}

void Catch(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  // The flags stay 0, without SA_RESTART, so a blocking wait can end with EINTR.
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

void CatchStopSignals() {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) Catch(signal_number, OnStopSignal);
}

void CatchResize() {
  Catch(SIGWINCH, OnResize);
}

volatile std::sig_atomic_t* StopSignal() {
  return &g_stop_signal;
}

volatile std::sig_atomic_t* Resized() {
  return &g_resized;
}

}  // namespace kestovar::board
