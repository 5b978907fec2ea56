/*
 * Reads OpenSSH public key lines and uses libssh to check, fingerprint and compare them. Text goes
 * through Import, which makes a libssh key that its caller must free. ParsePublicKey imports a key
 * merely to prove that it can be read, and returns the text.
 */
#include "board/auth/public_key.h"

#include <libssh/libssh.h>

#include <sstream>

namespace kestovar::board {
namespace {

// Returns nullptr for an unknown type or unreadable base64. The comment plays no part.
ssh_key Import(const PublicKeyText& text) {
  ssh_key key = nullptr;
  const auto type = ssh_key_type_from_name(text.type.c_str());
  if (type == SSH_KEYTYPE_UNKNOWN ||
      ssh_pki_import_pubkey_base64(text.base64.c_str(), type, &key) != SSH_OK) {
    return nullptr;
  }
  return key;
}

}  // namespace

std::optional<PublicKeyText> ParsePublicKey(std::string_view text, std::string& error) {
  std::istringstream lines{std::string(text)};
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    PublicKeyText key;
    // Skips blank lines and # comments. The first other line decides: if it is no key, later lines
    // are not tried.
    if (!(words >> key.type) || key.type.starts_with('#')) continue;
    words >> key.base64;
    std::getline(words >> std::ws, key.comment);
    // Lines end at \n, so a file with Windows line ends leaves a \r here.
    while (!key.comment.empty() && (key.comment.back() == '\r' || key.comment.back() == ' ')) {
      key.comment.pop_back();
    }
    ssh_key imported = Import(key);
    if (imported == nullptr) {
      error = "not a public key in OpenSSH's form (\"ssh-ed25519 AAAA... comment\")";
      return std::nullopt;
    }
    ssh_key_free(imported);
    return key;
  }
  error = "no public key in it";
  return std::nullopt;
}

std::string PublicKeyFingerprint(ssh_key_struct* key) {
  unsigned char* hash = nullptr;
  std::size_t length = 0;
  if (key == nullptr ||
      ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != SSH_OK) {
    return {};
  }
  char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
  ssh_clean_pubkey_hash(&hash);
  // Copied before libssh's buffer is freed; a null pointer must not reach std::string.
  std::string fingerprint = text != nullptr ? text : "";
  ssh_string_free_char(text);
  return fingerprint;
}

std::string PublicKeyFingerprint(const PublicKeyText& key) {
  ssh_key imported = Import(key);
  // A failed import passes nullptr on, which gives an empty fingerprint.
  std::string fingerprint = PublicKeyFingerprint(imported);
  ssh_key_free(imported);
  return fingerprint;
}

bool SamePublicKey(const PublicKeyText& listed, ssh_key_struct* offered) {
  ssh_key imported = Import(listed);
  // ssh_key_cmp returns 0 for equal keys. A listed key that cannot be read matches nothing.
  const bool same = imported != nullptr && ssh_key_cmp(imported, offered, SSH_KEY_CMP_PUBLIC) == 0;
  ssh_key_free(imported);
  return same;
}

}  // namespace kestovar::board
