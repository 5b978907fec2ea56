// Placeholder: not built yet; replaced by the real implementation.
#include "entry/entry.h"

namespace kestovar {
[[noreturn]] void ModuleMain(Module& module, int, const char* const*) { module.host.HostExit(); }
std::uint16_t ShellKeyHook(Module&, std::uint16_t) { return 0; }
std::uint16_t MenuKeyHook(Module&, std::uint16_t) { return 0; }
}  // namespace kestovar
