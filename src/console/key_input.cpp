// Placeholder: not built yet; replaced by the real implementation.
#include "console/key_input.h"

namespace kestovar {
std::uint16_t ReadKey(Module&) { return key::kEscape; }
std::uint16_t CursorKeyHook(Module&, std::uint16_t) { return 0; }
void SelectIdleRoutine(Module&, std::uint8_t) {}
int StuffKey(Host&, std::uint8_t) { return 0; }
}  // namespace kestovar
