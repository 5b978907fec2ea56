// Placeholder: not built yet; replaced by the real implementation.
#include "sysop/menu_catalogue.h"

namespace kestovar {
int PickMenuFunction(Module&) { return kPickCancelled; }
}  // namespace kestovar
