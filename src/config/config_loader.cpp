// Placeholder: not built yet; replaced by the real implementation.
#include "config/config_loader.h"

namespace kestovar {
void LoadConfig(Module&) {}
void CompileConfig(Module&) {}
void ShowBanner(Host&) {}
}  // namespace kestovar
