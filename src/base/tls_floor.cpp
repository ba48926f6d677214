#include "base/tls_floor.h"

#include <openssl/ssl.h>

namespace vantor {
namespace {

// OpenSSL's names, in order of preference.
constexpr const char* kTls12Suites =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";
constexpr const char* kTls13Suites = "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256";
// OpenSSL's level 2: keys of at least 112 bits of strength (RSA and DH 2048, EC 224), no SHA-1
// signature in a certificate chain.
constexpr int kSecurityLevel = 2;

}  // namespace

bool apply_tls_floor(SSL_CTX* context) {
  // A system minimum stricter than ours (TLS 1.3 only) stays; 0 means it set none.
  const bool protocol = SSL_CTX_get_min_proto_version(context) >= TLS1_2_VERSION ||
                        SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) == 1;
  const bool suites =
      SSL_CTX_set_cipher_list(context, kTls12Suites) == 1 && SSL_CTX_set_ciphersuites(context, kTls13Suites) == 1;
  // After the suites: a cipher string may carry a level of its own. A higher system level stays.
  if (SSL_CTX_get_security_level(context) < kSecurityLevel) SSL_CTX_set_security_level(context, kSecurityLevel);
  return protocol && suites && SSL_CTX_get_security_level(context) >= kSecurityLevel;
}

}  // namespace vantor
