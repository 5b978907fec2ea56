// Placeholder: not built yet; replaced by the real implementation.
#include "sysop/sysop_screen.h"

namespace kestovar {
void SysopScreen(Module&) {}
}  // namespace kestovar
