/*
 * Turns a certificate file and a key file into one OpenSSL server context, with a line of text
 * about the certificate. Load reads both files into buffers that wipe themselves, sets the session
 * rules, then puts in the chain and after it the key, which is checked against the certificate
 * already there. A step that fails fills `error` and returns false, and Load then returns nothing,
 * so a half-filled context is not handed out. OpenSSL calls ChooseHttp11 later, during handshakes.
 */
#include "board/callers/web/tls_context.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>
#include <vector>

#include "board/charset/quoted.h"
#include "board/system/web_tls_files.h"

namespace kestovar::board {
namespace {

namespace fs = std::filesystem;

// 1 << 20 is 1,048,576 bytes; a file of exactly that size is still read.
constexpr off_t kMostPemBytes = 1 << 20;
constexpr std::string_view kAlpn = "http/1.1";

// The bytes of a file's memory that are wiped when it goes: the key's.
struct Secret {
  // ReadPem sizes this once, before the first byte comes in, so that no growing leaves an unwiped
  // copy of the key on the heap.
  std::vector<char> bytes;
  ~Secret() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// Takes the newest entry of the thread's OpenSSL error queue and empties the rest, so that an old
// entry is not reported for a later failure.
std::string LastTlsError() {
  const unsigned long code = ERR_peek_last_error();
  ERR_clear_error();
  if (code == 0) return "not understood";
  std::array<char, 256> text{};
  ERR_error_string_n(code, text.data(), text.size());
  return text.data();
}

// Looks for the tail of the PEM header, so that "BEGIN PRIVATE KEY-----", "BEGIN RSA PRIVATE
// KEY-----" and "BEGIN ENCRYPTED PRIVATE KEY-----" all match.
bool HoldsPrivateKey(const std::vector<char>& bytes) {
  return std::string_view(bytes.data(), bytes.size()).find("PRIVATE KEY-----") !=
         std::string_view::npos;
}

// Reads a whole PEM file. The key's file, and a certificate's file that holds a key too, must be
// its owner's (and its group's) alone.
bool ReadPem(const fs::path& file, const char* key_name, bool secret, Secret& read,
             std::string& error) {
  const std::string quoted = QuotedForTerminal(file.string());
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error = std::string(key_name) + ": " + quoted + ": " + std::strerror(errno);
    return false;
  }
  struct stat status {};
  // Type, size and mode come from the open descriptor, not the path, so they belong to the file
  // being read even if the name is pointed elsewhere meanwhile.
  bool good = fstat(fd, &status) == 0;
  if (!good || !S_ISREG(status.st_mode) || status.st_size > kMostPemBytes) {
    error = std::string(key_name) + ": " + quoted + ": not a PEM file of at most 1 MB";
    good = false;
  }
  if (good) read.bytes.resize(static_cast<std::size_t>(status.st_size));
  std::size_t got = 0;
  while (good && got < read.bytes.size()) {
    const ssize_t n = ::read(fd, read.bytes.data() + got, read.bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    // 0 means that the file became shorter after fstat; accepting it would leave zero bytes at the
    // end of the buffer.
    if (n <= 0) {
      error = std::string(key_name) + ": " + quoted + ": cannot be read";
      good = false;
    }
    got += n > 0 ? static_cast<std::size_t>(n) : 0;
  }
  close(fd);
  // Comes after the reading because a certificate's file is held to the key's rules only if its
  // contents show a key.
  if (good && (secret || HoldsPrivateKey(read.bytes))) {
    const auto problem = KeyFileRightsProblem(status.st_mode, file);
    if (!problem.empty()) {
      error = std::string(key_name) + ": " + problem;
      good = false;
    }
  }
  return good;
}

using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;
using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// The BIO reads `pem`'s memory in place without copying it, so `pem` must outlive it. The cast to
// int cannot overflow, as ReadPem stops at 1 MB.
Bio MemoryOf(const Secret& pem) {
  return Bio(BIO_new_mem_buf(pem.bytes.data(), static_cast<int>(pem.bytes.size())), BIO_free);
}

// A key with a passphrase cannot be read unattended: no passphrase is given.
int NoPassphrase(char*, int, int, void*) {
  // Without a callback of ours OpenSSL would ask for the passphrase at the terminal and wait; -1
  // makes the reading fail at once.
  return -1;
}

// The certificate and those of its chain after it, into `context`.
bool UseChain(SSL_CTX* context, const Secret& pem, const fs::path& file, std::string& error) {
  const Bio bio = MemoryOf(pem);
  // The first certificate in the file must be the server's own. The context takes its own
  // reference, so `leaf` may be freed on return.
  Certificate leaf(PEM_read_bio_X509_AUX(bio.get(), nullptr, NoPassphrase, nullptr), X509_free);
  if (!leaf || SSL_CTX_use_certificate(context, leaf.get()) != 1) {
    error = "WebCertificate: " + QuotedForTerminal(file.string()) + ": no PEM certificate in it (" +
            LastTlsError() + ")";
    return false;
  }
  // Goes on in the BIO where the leaf ended. On success the context owns `next`, so it is freed
  // here only when adding it failed.
  while (X509* next = PEM_read_bio_X509(bio.get(), nullptr, NoPassphrase, nullptr)) {
    if (SSL_CTX_add0_chain_cert(context, next) != 1) {
      X509_free(next);
      error = "WebCertificate: " + QuotedForTerminal(file.string()) + ": " + LastTlsError();
      return false;
    }
  }
  // Running out of certificates leaves an error in the queue, which a later TLS call could mistake
  // for its own.
  ERR_clear_error();  // the end of the file
  return true;
}

bool UseKey(SSL_CTX* context, const Secret& pem, const fs::path& file, std::string& error) {
  const Bio bio = MemoryOf(pem);
  const Key key(PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPassphrase, nullptr), EVP_PKEY_free);
  const std::string quoted = QuotedForTerminal(file.string());
  if (!key) {
    ERR_clear_error();
    error = "WebKey: " + quoted +
            ": no private key the board can read in it (PEM, without a passphrase)";
    return false;
  }
  // Needs UseChain to have run. A key of another pair is refused here instead of failing at the
  // first handshake.
  if (SSL_CTX_use_PrivateKey(context, key.get()) != 1 || SSL_CTX_check_private_key(context) != 1) {
    ERR_clear_error();
    error = "WebKey: " + quoted + " is not the key of the certificate of WebCertificate";
    return false;
  }
  return true;
}

// Walks the client's ALPN list, in which a length byte precedes each name. For 2 "h2" 8 "http/1.1"
// (12 bytes), `at` goes from 0 to 3, and the match starts at offset 4. A client that sends no ALPN
// list does not get here and connects without one.
int ChooseHttp11(SSL*, const unsigned char** chosen, unsigned char* chosen_length,
                 const unsigned char* offered, unsigned int offered_length, void*) {
  for (unsigned int at = 0; at < offered_length;) {
    const unsigned int length = offered[at];
    // An entry that claims to run past the list's end stops the search, so nothing beyond the list
    // is read.
    if (at + 1 + length > offered_length) break;
    if (std::string_view(reinterpret_cast<const char*>(offered + at + 1), length) == kAlpn) {
      *chosen = offered + at + 1;
      *chosen_length = static_cast<unsigned char>(length);
      return SSL_TLSEXT_ERR_OK;
    }
    at += 1 + length;
  }
  return SSL_TLSEXT_ERR_ALERT_FATAL;  // a client that speaks only another protocol (h2)
}

std::string DayOf(const ASN1_TIME* time) {
  std::tm when{};
  if (ASN1_TIME_to_tm(time, &when) != 1) return "?";
  std::array<char, 16> text{};
  std::strftime(text.data(), text.size(), "%Y-%m-%d", &when);
  return text.data();
}

// The certificate's first DNS name, else its common name.
std::string NameOf(X509* certificate) {
  std::string name;
  auto* names = static_cast<GENERAL_NAMES*>(
      X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
  // An empty DNS entry leaves `name` empty, so the search goes on to the next one.
  for (int i = 0; names != nullptr && i < sk_GENERAL_NAME_num(names) && name.empty(); ++i) {
    const GENERAL_NAME* entry = sk_GENERAL_NAME_value(names, i);
    if (entry->type == GEN_DNS) {
      const ASN1_IA5STRING* dns = entry->d.dNSName;
      name.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(dns)),
                  static_cast<std::size_t>(ASN1_STRING_length(dns)));
    }
  }
  // The list is a decoded copy that belongs to this function; freeing null does nothing.
  GENERAL_NAMES_free(names);
  if (name.empty()) {
    std::array<char, 256> common{};
    if (X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName, common.data(),
                                  common.size()) > 0) {
      name = common.data();
    }
  }
  return name.empty() ? "a certificate without a name" : QuotedForTerminal(name);
}

// Needs a certificate in the context, so Load calls it after UseChain. The certificate is borrowed
// and must not be freed here.
std::string Describe(SSL_CTX* context) {
  X509* certificate = SSL_CTX_get0_certificate(context);
  const ASN1_TIME* until = X509_get0_notAfter(certificate);
  std::string text = NameOf(certificate) + ", valid until " + DayOf(until);
  // The comparison gives 0 when the time cannot be read, and then neither warning is added.
  if (X509_cmp_current_time(until) < 0) text += " (OUT OF DATE: browsers will refuse it)";
  if (X509_cmp_current_time(X509_get0_notBefore(certificate)) > 0)
    text += " (NOT VALID YET: browsers will refuse it)";
  return text;
}

void SetSessionRules(SSL_CTX* context) {
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  // SSL_OP_NO_TICKET alone still lets TLS 1.3 send tickets that refer to a server-side session;
  // the ticket count of 0 stops those as well.
  SSL_CTX_set_options(context, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_TICKET);
  SSL_CTX_set_num_tickets(context, 0);
  SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
  // Partial writes let SSL_write return after a record instead of the whole buffer, and the moving
  // buffer lets a repeated write come from another address, which OpenSSL otherwise refuses.
  SSL_CTX_set_mode(context, SSL_MODE_RELEASE_BUFFERS | SSL_MODE_ENABLE_PARTIAL_WRITE |
                                SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  SSL_CTX_set_alpn_select_cb(context, ChooseHttp11, nullptr);
}

}  // namespace

std::optional<TlsContext> TlsContext::Load(const fs::path& certificate, const fs::path& key,
                                           std::string& error) {
  Secret chain;
  Secret secret;
  if (!ReadPem(certificate, "WebCertificate", false, chain, error) ||
      !ReadPem(key, "WebKey", true, secret, error)) {
    return std::nullopt;
  }
  // Copies of a TlsContext share this one SSL_CTX, which is freed when the last of them goes.
  std::shared_ptr<SSL_CTX> context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
  if (!context) {
    error = "TLS: " + LastTlsError();
    return std::nullopt;
  }
  SetSessionRules(context.get());
  if (!UseChain(context.get(), chain, certificate, error) ||
      !UseKey(context.get(), secret, key, error)) {
    return std::nullopt;
  }
  TlsContext made;
  made.context_ = std::move(context);
  made.description_ = Describe(made.context_.get());
  return made;
}

}  // namespace kestovar::board
