#pragma once
// What the sysop screen leaves behind when the sysop presses Esc: the menu area cleared, an Enter
// queued for the host, and the title block with the credit line.
#include <string>
#include <string_view>

#include "host/host.h"

namespace kestovar {

inline constexpr std::string_view kMakerName = "The Kestovar Team";
inline constexpr std::string_view kCreditLine = "Freeware from Kestovar team";
static_assert(kCreditLine.size() == 27, "the credit line fills columns 27 to 53");

// The colour-coded title line: 79 columns on a light-grey background.
std::string TitleLine();
void PlayClosingSequence(Host& host);

}  // namespace kestovar
