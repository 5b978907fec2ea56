#pragma once
// Callers' passwords, kept only as salted, slow one-way hashes (yescrypt, "$y$..." strings). A
// password is never stored, logged or compared in the clear.
#include <optional>
#include <string>
#include <string_view>

namespace kestovar::board {

// A new hash of `password` with a fresh random salt; nothing when the system cannot make one.
std::optional<std::string> HashPassword(std::string_view password);

// True when `password` is the one `hash` was made from. A malformed hash matches nothing.
bool PasswordMatches(std::string_view password, std::string_view hash);

// Spends the time of one check without any stored hash, so that an unknown name takes as long
// to refuse as a wrong password.
void SpendOneCheck(std::string_view password);

}  // namespace kestovar::board
