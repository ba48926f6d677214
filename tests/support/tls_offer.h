#pragma once

// What a test server offers in TLS, for the tests of the launcher's own TLS floor, and a system
// OpenSSL configuration that allows every suite, as some systems' configurations do.

#include <openssl/types.h>

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "support/temp_dir.h"

namespace vantor::test {

enum class TlsOffer : std::uint8_t {
  Usual,       // the library's defaults, TLS 1.3 first
  NullCipher,  // TLS 1.2 with ECDHE-ECDSA-NULL-SHA alone: nothing is encrypted at all
  StaticRsa,   // TLS 1.2 with AES128-GCM-SHA256 alone: the session key goes under the server's RSA key
  EcdheAead,   // TLS 1.2 with ECDHE-ECDSA-AES128-GCM-SHA256 alone
  WeakRsaKey,  // the library's defaults, with a certificate for an RSA 1024 key
  Sha1Signed,  // the library's defaults, with a certificate its authority signed with SHA-1
};

// Limits a server context that holds an EC certificate to `offer`. For StaticRsa and WeakRsaKey
// it also gets an RSA certificate for localhost and 127.0.0.1, and for Sha1Signed an EC one, signed
// by `authority`. A TLS 1.2 offer is made whatever minimum the system's configuration sets.
void limit_tls_offer(SSL_CTX* server, TlsOffer offer, X509* authority, EVP_PKEY* authority_key);

// While it lives, every TLS context this process makes starts from a system configuration whose
// system_default section (what a system openssl.cnf can say) holds `section`, one setting a line.
// Afterwards new contexts start from no system section at all, as under Debian's own
// configuration.
class SystemTls {
 public:
  explicit SystemTls(std::string_view section);
  ~SystemTls();
  SystemTls(const SystemTls&) = delete;
  SystemTls& operator=(const SystemTls&) = delete;

 private:
  TempDir dir_;
};

// Every suite OpenSSL has, NULL ciphers included, at security level 0.
inline constexpr std::string_view kPermissiveSystemTls =
    "CipherString = ALL:eNULL:@SECLEVEL=0\n"
    "Ciphersuites = TLS_AES_128_GCM_SHA256:TLS_AES_128_CCM_8_SHA256\n";
// TLS 1.3 and nothing older.
inline constexpr std::string_view kTls13OnlySystemTls = "MinProtocol = TLSv1.3\n";

class PermissiveSystemTls : public SystemTls {
 public:
  PermissiveSystemTls() : SystemTls(kPermissiveSystemTls) {}
};

}  // namespace vantor::test
