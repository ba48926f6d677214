#include "support/tls_offer.h"

#include <openssl/conf.h>
#include <openssl/ssl.h>

#include <stdexcept>
#include <string>

#include "support/test_certs.h"

namespace vantor::test {
namespace {

void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("TLS offer: ") + what);
}

void load_config(const std::filesystem::path& file) {
  require(CONF_modules_load_file(file.c_str(), nullptr, 0) > 0, "the OpenSSL configuration didn't load");
}

// Puts a certificate for `key`, signed by `authority` with `digest`, on the server.
void use_certificate(SSL_CTX* server, EVP_PKEY* key, X509* authority, EVP_PKEY* authority_key, CertDigest digest) {
  const Cert cert =
      make_cert(key, "localhost", authority, authority_key, 90, "DNS:localhost,IP:127.0.0.1,IP:::1", digest);
  require(SSL_CTX_use_certificate(server, cert.get()) == 1 && SSL_CTX_use_PrivateKey(server, key) == 1,
          "the server's certificate");
}

}  // namespace

void limit_tls_offer(SSL_CTX* server, TlsOffer offer, X509* authority, EVP_PKEY* authority_key) {
  if (offer == TlsOffer::Usual) return;
  if (offer == TlsOffer::WeakRsaKey) {
    static const Key weak_key = make_key(KeyType::WeakRsa);
    use_certificate(server, weak_key.get(), authority, authority_key, CertDigest::Sha256);
    // Signing with RSA only, so that the server shows this certificate rather than its EC one.
    require(SSL_CTX_set1_sigalgs_list(server, "RSA-PSS+SHA256:RSA+SHA256") == 1, "RSA signatures");
    return;
  }
  if (offer == TlsOffer::Sha1Signed) {
    static const Key ec_key = make_key(KeyType::Ec);
    use_certificate(server, ec_key.get(), authority, authority_key, CertDigest::Sha1);
    return;
  }
  require(SSL_CTX_set_min_proto_version(server, TLS1_2_VERSION) == 1 &&
              SSL_CTX_set_max_proto_version(server, TLS1_2_VERSION) == 1,
          "TLS 1.2");
  const char* suite = offer == TlsOffer::NullCipher  ? "ECDHE-ECDSA-NULL-SHA:@SECLEVEL=0"
                      : offer == TlsOffer::StaticRsa ? "AES128-GCM-SHA256"
                                                     : "ECDHE-ECDSA-AES128-GCM-SHA256";
  require(SSL_CTX_set_cipher_list(server, suite) == 1, suite);
  if (offer != TlsOffer::StaticRsa) return;
  static const Key rsa_key = make_key(KeyType::Rsa);
  use_certificate(server, rsa_key.get(), authority, authority_key, CertDigest::Sha256);
}

SystemTls::SystemTls(std::string_view section) {
  // The usual start first (the process's own configuration, the modules that read one), so that
  // it can't come later and undo this.
  OPENSSL_init_ssl(OPENSSL_INIT_LOAD_CONFIG, nullptr);
  write_file(dir_ / "system.cnf",
             "openssl_conf = openssl_init\n"
             "[openssl_init]\nssl_conf = ssl_section\n"
             "[ssl_section]\nsystem_default = system_default_section\n"
             "[system_default_section]\n" +
                 std::string(section));
  // A section of another name: contexts find no system_default section any more.
  write_file(dir_ / "plain.cnf",
             "openssl_conf = openssl_init\n"
             "[openssl_init]\nssl_conf = ssl_section\n"
             "[ssl_section]\nunused = unused_section\n"
             "[unused_section]\nCipherString = DEFAULT\n");
  load_config(dir_ / "system.cnf");
}

SystemTls::~SystemTls() {
  try {
    load_config(dir_ / "plain.cnf");
  } catch (const std::runtime_error&) {
    // Nothing better to do in a destructor: later contexts of this test process keep the section.
  }
}

}  // namespace vantor::test
