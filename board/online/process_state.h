#pragma once
// Whether a process still runs, told apart from a later process given the same number.
#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace kestovar::board {

// When process `pid` started, in clock ticks since the machine booted (/proc/PID/stat); nothing
// when the process is gone or its state cannot be read.
std::optional<std::uint64_t> ProcessStartTicks(pid_t pid);

// True while process `pid` runs (a process that has ended but not been reaped yet does not).
// With `start_ticks` other than 0 it must also be the process that started then: process numbers
// are used again, and a number alone may name some later program.
bool ProcessRuns(pid_t pid, std::uint64_t start_ticks);

}  // namespace kestovar::board
