#pragma once
// The menu-function catalogue picker (KESTOVAR.DAT).
#include "module/module.h"

namespace kestovar {

inline constexpr int kPickCancelled = 1000;

// The picked function number, a typed number, or kPickCancelled.
int PickMenuFunction(Module& module);

}  // namespace kestovar
