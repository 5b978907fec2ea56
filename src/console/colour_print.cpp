// Placeholder: not built yet; replaced by the real implementation.
#include "console/colour_print.h"

namespace kestovar {
void PrintColored(Host&, std::string_view) {}
void PressEnter(Host&) {}
void ClearDisplay(Host&) {}
}  // namespace kestovar
