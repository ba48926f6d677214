/*
 * Builds the OpenSSL certificate stores for TLS: the built-in PEM bundle, parsed once per process
 * and cached, goes into each new store, then the system bundle file is parsed and added, and the
 * system's hashed folder is registered for lookups on demand. All PEM parsing goes through
 * parse_pem_certificates, one block at a time.
 */
#include "base/root_store.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/disk.h"

namespace vantor {
namespace detail {
// The build machine's public root bundle (PEM), generated at build time.
extern const std::string_view kBuiltinRootBundle;
}  // namespace detail

namespace {

struct X509Free {
  void operator()(X509* c) const { X509_free(c); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

// Every certificate of a PEM text that parses; the others are skipped.
std::vector<X509Ptr> parse_pem_certificates(std::string_view pem) {
  static constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  static constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  std::vector<X509Ptr> out;
  std::size_t pos = 0;
  // Each block is parsed on its own, so a damaged certificate loses only itself; a begin marker
  // with no end marker after it ends the scan.
  while ((pos = pem.find(kBegin, pos)) != std::string_view::npos) {
    const std::size_t end = pem.find(kEnd, pos);
    if (end == std::string_view::npos) {
      break;
    }
    const std::string_view block = pem.substr(pos, end + kEnd.size() - pos);
    pos = end + kEnd.size();
    BIO* bio = BIO_new_mem_buf(block.data(), static_cast<int>(block.size()));
    if (bio == nullptr) {
      continue;
    }
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (cert != nullptr) {
      out.emplace_back(cert);
    }
  }
  // Failed parses leave entries on the thread's OpenSSL error queue; clearing them keeps a later
  // OpenSSL call on this thread from reporting them.
  ERR_clear_error();
  return out;
}

const std::vector<X509Ptr>& builtin_roots() {
  // Parsed on first use only; the vector keeps ownership of the certificates for the rest of the
  // process.
  static const std::vector<X509Ptr> roots = parse_pem_certificates(detail::kBuiltinRootBundle);
  return roots;
}

}  // namespace

void RootStoreFree::operator()(X509_STORE* store) const {
  X509_STORE_free(store);
}

RootStore build_root_store() {
  RootStore out{.store = RootStorePtr(X509_STORE_new())};
  for (const auto& cert : builtin_roots()) {
    X509_STORE_add_cert(out.store.get(), cert.get());
  }
  out.built_in = builtin_roots().size();

  // OpenSSL's default locations of the system store (SSL_CERT_FILE and SSL_CERT_DIR, which the
  // system's own tools honour too, move them).
  const char* file = std::getenv(X509_get_default_cert_file_env());
  if (file == nullptr) {
    file = X509_get_default_cert_file();
  }
  // A missing or unreadable bundle file reads as empty and adds nothing; only certificates the
  // store accepts are counted in from_system.
  for (const auto& cert : parse_pem_certificates(platform::read_whole_file(file).value_or(""))) {
    if (X509_STORE_add_cert(out.store.get(), cert.get()) == 1) {
      ++out.from_system;
    }
  }
  const char* dir = std::getenv(X509_get_default_cert_dir_env());
  if (dir == nullptr) {
    dir = X509_get_default_cert_dir();
  }
  // The folder is not read now, so its certificates are not counted.
  if (X509_LOOKUP* lookup = X509_STORE_add_lookup(out.store.get(), X509_LOOKUP_hash_dir()); lookup != nullptr) {
    X509_LOOKUP_add_dir(lookup, dir, X509_FILETYPE_PEM);
  }
  ERR_clear_error();
  return out;
}

RootStorePtr root_store_from_pem(std::string_view pem) {
  RootStorePtr store(X509_STORE_new());
  for (const auto& cert : parse_pem_certificates(pem)) {
    X509_STORE_add_cert(store.get(), cert.get());
  }
  ERR_clear_error();
  return store;
}

}  // namespace vantor
