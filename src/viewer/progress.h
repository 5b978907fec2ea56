#pragma once
// The percentage bar and the spin wheel.
#include <cstdint>

#include "host/host.h"

namespace kestovar {

void ShowPercent(Host& host, std::int32_t value, std::int32_t maximum, std::int16_t length,
                 char foreChar, std::uint8_t foreColor, char backChar, std::uint8_t backColor);
void SpinWheel(Host& host, std::int32_t counter, int x, int y, std::uint8_t colour);

}  // namespace kestovar
