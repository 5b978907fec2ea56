// Placeholder: not built yet; replaced by the real implementation.
#include "sysop/node_activity.h"

namespace kestovar {
int SetNodeActivity(Module&, std::string_view) { return 0; }
int IsOs2(Host&) { return 0; }
void SetSessionTitle(Host&, std::string_view) {}
}  // namespace kestovar
