#pragma once
// The directory listing: written into the DirTempFile text file, then paged.
#include <string>
#include <string_view>

#include "module/module.h"

namespace kestovar {

// dir with "\*.*" (or "*.*" after a backslash), letters a to z in upper case.
std::string MakeWildcardPath(std::string_view dir);
void ViewDirectory(Module& module, std::string_view dir);

}  // namespace kestovar
