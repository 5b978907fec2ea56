#pragma once
// The web way in's TLS as serve holds it: the certificate and key BOARD.CFG names, read when
// serve starts and again on SIGHUP. After serve has become its --user, a file readable by root
// alone cannot be read again: the certificate read before is kept, and the log says so.
#include <optional>
#include <string>

#include "board/callers/web/tls_context.h"
#include "board/system/board_settings.h"

namespace kestovar::board {

class WebTls {
 public:
  // Nothing, and `error` empty, when BOARD.CFG names no certificate; `error` when the files
  // cannot be used.
  static std::optional<WebTls> Read(const WebTlsFiles& files, std::string& error);

  const TlsContext& context() const { return context_; }
  // serve's line about it: "web callers by HTTPS only: board.example.org, valid until ...".
  std::string Describe() const;
  // SIGHUP: reads the files BOARD.CFG names now for the connections to come; the log's line.
  std::string ReadAgain(const WebTlsFiles& files);

 private:
  explicit WebTls(TlsContext context) : context_(std::move(context)) {}
  TlsContext context_;
};

// SIGHUP for a web way in that speaks `web_tls` (nothing: plain HTTP), BOARD.CFG now naming
// `files`: the log's line, empty when there is nothing to say.
std::string ReadWebTlsAgain(std::optional<WebTls>& web_tls, const WebTlsFiles& files);

}  // namespace kestovar::board
