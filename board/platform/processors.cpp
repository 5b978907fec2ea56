/*
 * Counts the processors in the scheduler's affinity mask, falling back on the hardware count.
 */
#include "board/platform/processors.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace kestovar::board {

unsigned UsableProcessors() {
  cpu_set_t usable;
  CPU_ZERO(&usable);
  if (sched_getaffinity(0, sizeof usable, &usable) == 0) {
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&usable)));
  }
  // hardware_concurrency gives 0 when it cannot tell.
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace kestovar::board
