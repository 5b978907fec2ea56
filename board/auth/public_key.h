#pragma once
// Public keys as OpenSSH writes them ("ssh-ed25519 AAAA... comment"): read, checked and
// fingerprinted, for the keys a user may log in with.
#include <optional>
#include <string>
#include <string_view>

struct ssh_key_struct;

namespace kestovar::board {

struct PublicKeyText {
  std::string type;    // "ssh-ed25519", "ssh-rsa", ...
  std::string base64;  // the key itself
  std::string comment;
  std::string Line() const { return type + " " + base64 + (comment.empty() ? "" : " " + comment); }
};

// The first key line of `text` (a .pub file); nothing and `error` when it holds no key libssh
// can read.
std::optional<PublicKeyText> ParsePublicKey(std::string_view text, std::string& error);
// "SHA256:..." for the key; empty when it cannot be read.
std::string PublicKeyFingerprint(const PublicKeyText& key);
std::string PublicKeyFingerprint(ssh_key_struct* key);
// True when `offered` is the key `listed` names.
bool SamePublicKey(const PublicKeyText& listed, ssh_key_struct* offered);

}  // namespace kestovar::board
