#include "squadcomm/tls.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cassert>
#include <utility>

#include "base/root_store.h"
#include "base/tls_floor.h"

namespace squadcomm {
namespace {

TlsConfigRef make_config(vantor::RootStorePtr roots) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  // Only a failed allocation can get here, and nothing works after one.
  assert(ctx != nullptr);
  // Whatever the system's configuration allows, a relay is offered only the launcher's floor. A
  // context that won't take it is never used: every link made with this configuration refuses.
  if (!vantor::apply_tls_floor(ctx)) {
    SSL_CTX_free(ctx);
    return std::make_shared<const TlsConfig>(nullptr);
  }
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_cert_store(ctx, roots.release());  // the context owns the store from here
  return std::make_shared<const TlsConfig>(ctx);
}

}  // namespace

TlsConfig::TlsConfig(SSL_CTX* context) : context_(context) {}

TlsConfig::~TlsConfig() {
  SSL_CTX_free(context_);
}

TlsConfigRef voice_tls_config() {
  static const TlsConfigRef config = make_config(vantor::build_root_store().store);
  return config;
}

TlsConfigRef tls_config_with_roots(std::string_view roots_pem) {
  return make_config(vantor::root_store_from_pem(roots_pem));
}

}  // namespace squadcomm
