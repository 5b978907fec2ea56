#pragma once
// The board's SSH host key: an Ed25519 key made once, on the first start, in the system
// directory (readable by the board's user alone), and its fingerprint as callers' clients show
// it ("SHA256:...").
#include <filesystem>
#include <optional>
#include <string>

namespace kestovar::board {

inline constexpr const char* kSshHostKeyFile = "SSHHOST.KEY";

// The key's file, made first when it is not there yet; nothing and `error` when it cannot be.
std::optional<std::filesystem::path> EnsureSshHostKey(const std::filesystem::path& system_directory,
                                                      std::string& error);
// The fingerprint of the key in `file`; nothing and `error` when it cannot be read.
std::optional<std::string> SshHostKeyFingerprint(const std::filesystem::path& file,
                                                 std::string& error);

}  // namespace kestovar::board
