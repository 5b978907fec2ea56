#pragma once
// The processors this process may run on, for sizing its helper threads.

namespace kestovar::board {

// The processors this process may run on (taskset and cgroups narrow them), at least 1.
unsigned UsableProcessors();

}  // namespace kestovar::board
