#pragma once
// The signals the board's programs are told of. A signal handler has nowhere but a flag to leave
// its word, so each kind has one flag for the process, set by its handler and read by the
// program's loops.
#include <csignal>

namespace kestovar::board {

// From now on SIGINT, SIGTERM and SIGHUP leave their number in StopSignal(): the program stops
// at its next look rather than at once, so that it can save and put things back on its way out.
void CatchStopSignals();
// From now on SIGWINCH sets Resized() to 1.
void CatchResize();

// The last stop signal that came; 0 while none has.
volatile std::sig_atomic_t* StopSignal();
// Set when the terminal's size changed; whoever draws anew sets it back to 0.
volatile std::sig_atomic_t* Resized();

}  // namespace kestovar::board
