#pragma once
// Raising and lowering the caller's remaining time and download kilobytes.
#include "module/module.h"

namespace kestovar {

void AdjustTimeAndKb(Module& module);

}  // namespace kestovar
