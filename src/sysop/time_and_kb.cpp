// Placeholder: not built yet; replaced by the real implementation.
#include "sysop/time_and_kb.h"

namespace kestovar {
void AdjustTimeAndKb(Module&) {}
}  // namespace kestovar
