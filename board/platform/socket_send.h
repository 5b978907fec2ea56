#pragma once
// Sending on a socket (or a pipe) without a signal when the other end is gone.
#include <chrono>
#include <string>
#include <string_view>

namespace kestovar::board {

// Sends all of `bytes`, waiting up to `stall` each time the socket takes nothing; false once the
// other end is gone or stayed full that long.
bool SendAll(int fd, std::string_view bytes, std::chrono::milliseconds stall);

// Sends what `fd` takes now and removes it from `pending`; false once the other end is gone.
bool SendSome(int fd, std::string& pending);

}  // namespace kestovar::board
