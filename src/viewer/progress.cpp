// Placeholder: not built yet; replaced by the real implementation.
#include "viewer/progress.h"

namespace kestovar {
void ShowPercent(Host&, std::int32_t, std::int32_t, std::int16_t, char, std::uint8_t, char, std::uint8_t) {}
void SpinWheel(Host&, std::int32_t, int, int, std::uint8_t) {}
}  // namespace kestovar
