#pragma once

// Certificates made in memory for tests: an authority and the server certificates it signs
// (EC P-256, valid from an hour ago for a week). Nothing is committed or written to disk here.

#include <openssl/types.h>

#include <cstdint>
#include <memory>
#include <string>

namespace vantor::test {

struct KeyFree {
  void operator()(EVP_PKEY* k) const;
};
struct CertFree {
  void operator()(X509* c) const;
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

enum class KeyType : std::uint8_t { Ec, Rsa, WeakRsa };
// An EC P-256 key, or an RSA 2048 key (slow to make: a test needs one only for RSA's own key
// exchange), or an RSA 1024 key (what a weak server holds).
[[nodiscard]] Key make_key(KeyType type = KeyType::Ec);

enum class CertDigest : std::uint8_t { Sha256, Sha1 };

// A self-signed authority when `issuer` is null; otherwise a server certificate signed by it,
// for the names of `subject_alt_names` ("DNS:localhost,IP:127.0.0.1"), that signs key exchanges
// (and, for an RSA key, also takes a session key encrypted to it). Signed with SHA-256 unless
// told (SHA-1: what an old authority signed with).
[[nodiscard]] Cert make_cert(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key, long serial,
                             const char* subject_alt_names = "DNS:localhost,IP:127.0.0.1,IP:::1",
                             CertDigest digest = CertDigest::Sha256);

[[nodiscard]] std::string to_pem(X509* cert);
[[nodiscard]] std::string to_pem(EVP_PKEY* key);

}  // namespace vantor::test
