#pragma once
// The node activity file VESPRA.ON shared by all nodes, and the OS/2 session title.
#include <string_view>

#include "module/module.h"

namespace kestovar {

// Writes the node's 31-byte record; 1 when written, 0 when it failed.
int SetNodeActivity(Module& module, std::string_view text);
int IsOs2(Host& host);
void SetSessionTitle(Host& host, std::string_view text);

}  // namespace kestovar
