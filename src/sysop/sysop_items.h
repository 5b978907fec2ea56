#pragma once
// The seven modules of the sysop screen, and the prompt buffer they share.
#include <string>
#include <string_view>

#include "module/module.h"

namespace kestovar {

// What happens after a module: the wait for Enter is made, or skipped (a cancelled pick).
enum class AfterItem { kWait, kSkipWait };

// Runs the module of menu item 1 to 7.
AfterItem RunSysopItem(Module& module, int item);

// Empties the shared prompt buffer.
void ClearPrompt(Module& module);
// Prints `prompt`, reads a line of at most `max_length` characters in `mode` into the prompt
// buffer (cut so that it always fits with its terminator) and returns the text it holds.
std::string AskLine(Module& module, std::string_view prompt, int max_length, int mode);

}  // namespace kestovar
