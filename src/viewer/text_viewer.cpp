// Placeholder: not built yet; replaced by the real implementation.
#include "viewer/text_viewer.h"

namespace kestovar {
ViewerSettings TextViewerSettings(const ConfigRecord&) { return {}; }
ViewerSettings DirViewerSettings(const ConfigRecord&) { return {}; }
void RunViewer(Module&, std::string_view, std::string_view, const ViewerSettings&, bool) {}
void ViewTextFile(Module&, std::string_view) {}
}  // namespace kestovar
