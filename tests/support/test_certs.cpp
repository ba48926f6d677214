/*
 * Builds keys and X.509 certificates in memory with OpenSSL. make_key picks the key type,
 * make_cert fills in validity, names and v3 extensions and signs, and to_pem serialises either a
 * certificate or a private key. Keys and certificates are held by unique_ptr aliases whose
 * deleters call the OpenSSL free functions. A self-signed authority is made first, then passed
 * with its key as the issuer that signs server certificates.
 */
#include "support/test_certs.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace vantor::test {
namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    throw std::runtime_error(std::string("test certificate: ") + what);
  }
}

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  // Setting both issuer and subject lets extensions such as the authority key identifier read the
  // issuer's key identifier; no configuration database is used.
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, "extension");
  // X509_add_ext stores its own copy, so the local extension is freed right after.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

}  // namespace

void KeyFree::operator()(EVP_PKEY* k) const {
  EVP_PKEY_free(k);
}
void CertFree::operator()(X509* c) const {
  X509_free(c);
}

Key make_key(KeyType type) {
  Key key(type == KeyType::Rsa       ? EVP_RSA_gen(2048)
          : type == KeyType::WeakRsa ? EVP_RSA_gen(1024)
                                     : EVP_EC_gen("P-256"));
  check(key != nullptr, type == KeyType::Ec ? "EC key" : "RSA key");
  return key;
}

Cert make_cert(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key, long serial,
               const char* subject_alt_names, CertDigest digest) {
  Cert cert(X509_new());
  check(cert != nullptr, "X509_new");
  // Version value 2 is X.509 v3, the version that carries extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // notBefore is one hour before now and notAfter seven days after it, that is 7 * 24 * 3600 =
  // 604800 seconds.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Vantor tests"), -1, -1,
                             0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  // A null issuer makes the certificate its own signer: its issuer name equals its subject name,
  // and it is signed below with its own key.
  X509* signer = issuer != nullptr ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
  if (issuer == nullptr) {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    // Only an RSA key gets keyEncipherment, because RSA key exchange encrypts the session key to
    // it; an EC key only signs.
    const bool rsa = EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA;
    add_extension(cert.get(), signer, NID_key_usage,
                  rsa ? "critical,digitalSignature,keyEncipherment" : "critical,digitalSignature");
    add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    add_extension(cert.get(), signer, NID_subject_alt_name, subject_alt_names);
  }
  check(X509_sign(cert.get(), issuer_key != nullptr ? issuer_key : key,
                  digest == CertDigest::Sha1 ? EVP_sha1() : EVP_sha256()) > 0,
        "sign");
  return cert;
}

std::string to_pem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  // BIO_get_mem_data points into the BIO's own buffer, so the bytes are copied into the string
  // before BIO_free.
  const long len = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(len));
  BIO_free(bio);
  return out;
}

std::string to_pem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long len = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(len));
  BIO_free(bio);
  return out;
}

}  // namespace vantor::test
