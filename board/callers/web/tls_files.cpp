/*
 * Loads the configured certificate and key into a TLS context at start and replaces it on a later
 * reading; a failed reading leaves the old context in use, and no reading switches between HTTPS
 * and plain HTTP.
 */
#include "board/callers/web/tls_files.h"

#include "board/charset/quoted.h"

namespace kestovar::board {

std::optional<WebTls> WebTls::Read(const WebTlsFiles& files, std::string& error) {
  // Both outcomes below can return nothing, so an empty `error` is what tells "no TLS configured"
  // from "files not usable".
  error.clear();
  if (!files.on()) return std::nullopt;
  auto context = TlsContext::Load(files.certificate, files.key, error);
  if (!context) return std::nullopt;
  return WebTls(std::move(*context));
}

std::string WebTls::Describe() const {
  return "web callers by HTTPS only: " + context_.description();
}

std::string WebTls::ReadAgain(const WebTlsFiles& files) {
  if (!files.on()) {
    return "BOARD.CFG names no WebCertificate and WebKey now; the web way in speaks HTTPS until "
           "serve starts again";
  }
  std::string error;
  auto context = TlsContext::Load(files.certificate, files.key, error);
  if (!context) return error + "; the web way in keeps the certificate it had";
  // Reached only after a complete load; an earlier copy of the context keeps its own SSL_CTX.
  context_ = std::move(*context);
  return "The web way in's certificate read again: " + context_.description();
}

std::string ReadWebTlsAgain(std::optional<WebTls>& web_tls, const WebTlsFiles& files) {
  if (web_tls) return web_tls->ReadAgain(files);
  if (!files.on()) return {};
  return "WebCertificate and WebKey take effect when serve starts again; the web way in speaks "
         "plain HTTP until then";
}

}  // namespace kestovar::board
