#pragma once
// The full-screen sysop menu of seven items.
#include "module/module.h"

namespace kestovar {

void SysopScreen(Module& module);

}  // namespace kestovar
