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

}  // namespace

void limit_tls_offer(SSL_CTX* server, TlsOffer offer, X509* authority, EVP_PKEY* authority_key) {
  if (offer == TlsOffer::Usual) return;
  require(SSL_CTX_set_max_proto_version(server, TLS1_2_VERSION) == 1, "TLS 1.2");
  const char* suite = offer == TlsOffer::NullCipher  ? "ECDHE-ECDSA-NULL-SHA:@SECLEVEL=0"
                      : offer == TlsOffer::StaticRsa ? "AES128-GCM-SHA256"
                                                     : "ECDHE-ECDSA-AES128-GCM-SHA256";
  require(SSL_CTX_set_cipher_list(server, suite) == 1, suite);
  if (offer != TlsOffer::StaticRsa) return;
  static const Key rsa_key = make_key(KeyType::Rsa);
  const Cert rsa = make_cert(rsa_key.get(), "localhost", authority, authority_key, 90, "DNS:localhost,IP:127.0.0.1");
  require(SSL_CTX_use_certificate(server, rsa.get()) == 1 && SSL_CTX_use_PrivateKey(server, rsa_key.get()) == 1,
          "RSA certificate");
}

PermissiveSystemTls::PermissiveSystemTls() {
  // The usual start first (the process's own configuration, the modules that read one), so that
  // it can't come later and undo this.
  OPENSSL_init_ssl(OPENSSL_INIT_LOAD_CONFIG, nullptr);
  write_file(dir_ / "permissive.cnf",
             "openssl_conf = openssl_init\n"
             "[openssl_init]\nssl_conf = ssl_section\n"
             "[ssl_section]\nsystem_default = system_default_section\n"
             "[system_default_section]\nCipherString = ALL:eNULL:@SECLEVEL=0\n"
             "Ciphersuites = TLS_AES_128_GCM_SHA256:TLS_AES_128_CCM_8_SHA256\n");
  // A section of another name: contexts find no system_default section any more.
  write_file(dir_ / "plain.cnf",
             "openssl_conf = openssl_init\n"
             "[openssl_init]\nssl_conf = ssl_section\n"
             "[ssl_section]\nunused = unused_section\n"
             "[unused_section]\nCipherString = DEFAULT\n");
  load_config(dir_ / "permissive.cnf");
}

PermissiveSystemTls::~PermissiveSystemTls() {
  try {
    load_config(dir_ / "plain.cnf");
  } catch (const std::runtime_error&) {
    // Nothing better to do in a destructor: later contexts of this test process stay permissive.
  }
}

}  // namespace vantor::test
