#pragma once
// The local time as text, for records and logs.
#include <string>

namespace kestovar::board {

// Now, in local time, formatted by strftime's `format` (for example "%Y-%m-%d").
std::string LocalTimeText(const char* format);

}  // namespace kestovar::board
