/*
 * Makes the board's SSH host key when its file is missing and computes the fingerprint of a stored
 * one; both functions free the libssh key they obtained and set `error` only on failure.
 */
#include "board/callers/ssh/ssh_host_key.h"

#include <libssh/libssh.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "board/auth/public_key.h"

namespace kestovar::board {

namespace fs = std::filesystem;

std::optional<fs::path> EnsureSshHostKey(const fs::path& system_directory, std::string& error) {
  const fs::path file = system_directory / kSshHostKeyFile;
  // Existence alone decides: a file already there is neither opened nor checked here.
  if (access(file.c_str(), F_OK) == 0) return file;
  ssh_key key = nullptr;
  if (ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &key) != SSH_OK) {
    error = "cannot make an SSH host key";
    return std::nullopt;
  }
  // Written whole under another name, readable by the owner alone, then put in place.
  const fs::path partial = file.string() + ".new";
  // The umask denies group and others from the moment the file is created; it applies to the whole
  // process, so it is restored right after. A leftover partial file is removed first, because an
  // existing file keeps its mode when written again.
  const mode_t old_mask = umask(077);
  unlink(partial.c_str());
  const int written = ssh_pki_export_privkey_file(key, nullptr, nullptr, nullptr, partial.c_str());
  umask(old_mask);
  ssh_key_free(key);
  if (written != SSH_OK || chmod(partial.c_str(), 0600) != 0 ||
      rename(partial.c_str(), file.c_str()) != 0) {
    unlink(partial.c_str());
    error = "cannot write the SSH host key " + file.string();
    return std::nullopt;
  }
  return file;
}

std::optional<std::string> SshHostKeyFingerprint(const fs::path& file, std::string& error) {
  ssh_key key = nullptr;
  if (ssh_pki_import_privkey_file(file.c_str(), nullptr, nullptr, nullptr, &key) != SSH_OK) {
    error = "cannot read the SSH host key " + file.string();
    return std::nullopt;
  }
  std::string fingerprint = PublicKeyFingerprint(key);
  ssh_key_free(key);
  return fingerprint;
}

}  // namespace kestovar::board
