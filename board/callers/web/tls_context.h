#pragma once
// The web way in's TLS settings: the certificate chain and private key named in BOARD.CFG
// (WebCertificate, WebKey), read into memory once, and what every session gets: TLS 1.2 at the
// least, the library's default ciphers, no compression, no renegotiation, no session tickets
// (each connection is a process of its own, so a ticket would only save a handshake for a key
// kept for the server's life), ALPN http/1.1. serve reads the files as the user it starts as
// (root, before it becomes its --user), so a key readable by root alone works.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

using SSL_CTX = struct ssl_ctx_st;

namespace kestovar::board {

class TlsContext {
 public:
  // Reads and checks both files: a key that others may read or write, or one that is not the
  // certificate's, is refused; `error` says why (and never holds the key).
  static std::optional<TlsContext> Load(const std::filesystem::path& certificate,
                                        const std::filesystem::path& key, std::string& error);

  SSL_CTX* get() const { return context_.get(); }
  // The certificate as serve's start line shows it: its name and the end of its validity
  // ("board.example.org, valid until 2027-04-01"), with a warning when it is out of date.
  const std::string& description() const { return description_; }

 private:
  std::shared_ptr<SSL_CTX> context_;
  std::string description_;
};

}  // namespace kestovar::board
