// Placeholder: not built yet; replaced by the real implementation.
#include "viewer/directory_listing.h"

namespace kestovar {
std::string MakeWildcardPath(std::string_view) { return {}; }
void ViewDirectory(Module&, std::string_view) {}
}  // namespace kestovar
