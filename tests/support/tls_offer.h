#pragma once

// What a test server offers in TLS, for the tests of the launcher's own TLS floor, and a system
// OpenSSL configuration that allows every suite, as some systems' configurations do.

#include <openssl/types.h>

#include <cstdint>
#include <filesystem>

#include "support/temp_dir.h"

namespace vantor::test {

enum class TlsOffer : std::uint8_t {
  Usual,       // the library's defaults, TLS 1.3 first
  NullCipher,  // TLS 1.2 with ECDHE-ECDSA-NULL-SHA alone: nothing is encrypted at all
  StaticRsa,   // TLS 1.2 with AES128-GCM-SHA256 alone: the session key goes under the server's RSA key
  EcdheAead,   // TLS 1.2 with ECDHE-ECDSA-AES128-GCM-SHA256 alone
};

// Limits a server context that holds an EC certificate to `offer`. For StaticRsa it also gets an
// RSA certificate for localhost and 127.0.0.1, signed by `authority`.
void limit_tls_offer(SSL_CTX* server, TlsOffer offer, X509* authority, EVP_PKEY* authority_key);

// While it lives, every TLS context this process makes starts from a system configuration that
// allows every suite OpenSSL has, NULL ciphers included, at security level 0 (what a system
// openssl.cnf's system_default section can say). Afterwards new contexts start from no system
// section at all, as under Debian's own configuration.
class PermissiveSystemTls {
 public:
  PermissiveSystemTls();
  ~PermissiveSystemTls();
  PermissiveSystemTls(const PermissiveSystemTls&) = delete;
  PermissiveSystemTls& operator=(const PermissiveSystemTls&) = delete;

 private:
  TempDir dir_;
};

}  // namespace vantor::test
