#pragma once
// Text from a file or a name, made safe to quote in a message for a terminal.
#include <string>
#include <string_view>

namespace kestovar::board {

// `text` with every control byte (00h-1Fh, 7Fh) and every byte that is not part of well-formed
// UTF-8 written as \xHH, and a backslash as \\, so that nothing quoted can move the cursor, set a
// title or clear a terminal. Printable ASCII and well-formed UTF-8 stay as they are.
std::string QuotedForTerminal(std::string_view text);

}  // namespace kestovar::board
