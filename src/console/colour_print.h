#pragma once
// Output of colour-coded texts ("@Xbf" colours, "@CLS@" clears, byte 01h waits for Enter) and the
// two fixed prompts.
#include <string_view>

#include "host/host.h"

namespace kestovar {

// Prints `text` (up to its end or its first zero byte) with its codes turned into host calls.
void PrintColored(Host& host, std::string_view text);
// "Press [ENTER] to continue." and a wait for Enter.
void PressEnter(Host& host);
// Clears the screen with a form feed.
void ClearDisplay(Host& host);

}  // namespace kestovar
