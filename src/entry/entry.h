#pragma once
// The module's entry and its resident local-keyboard hooks.
#include <cstdint>

#include "module/module.h"

namespace kestovar {

// Runs one run of the module. Never returns in the ordinary way: every mode ends with HostExit
// or HostStayResident. Elements at or past argc, and null elements, are absent.
[[noreturn]] void ModuleMain(Module& module, int argc, const char* const* argv);
std::uint16_t ShellKeyHook(Module& module, std::uint16_t key);
std::uint16_t MenuKeyHook(Module& module, std::uint16_t key);

}  // namespace kestovar
