#pragma once

// The TLS client configuration of every relay connection and latency probe: the launcher's
// floor whatever the system allows (TLS 1.2 or 1.3, forward-secret key exchange, authenticated
// encryption), the server's certificate chain checked against the trust anchors, no client
// certificate.
// The host name (or IP address) is checked per connection, by the relay link.
//
// The production configuration trusts the launcher's one root store (the one the HTTPS agent
// trusts too), is built the first time a link or a probe needs it and is never rebuilt. A test
// builds a configuration around its own authority with `tls_config_with_roots`; nothing read
// at run time can add a root to the production one.

#include <openssl/types.h>

#include <memory>
#include <string_view>

namespace squadcomm {

class TlsConfig {
 public:
  explicit TlsConfig(SSL_CTX* context);  // takes ownership
  ~TlsConfig();
  TlsConfig(const TlsConfig&) = delete;
  TlsConfig& operator=(const TlsConfig&) = delete;

  // Read-only after construction; safe to share between threads. Null when the library refused
  // the floor: a link then refuses to connect.
  [[nodiscard]] SSL_CTX* context() const { return context_; }

 private:
  SSL_CTX* context_;
};

using TlsConfigRef = std::shared_ptr<const TlsConfig>;

// The shared production configuration, built on first use.
[[nodiscard]] TlsConfigRef voice_tls_config();

// A configuration that trusts only the certificates of `roots_pem` (for tests).
[[nodiscard]] TlsConfigRef tls_config_with_roots(std::string_view roots_pem);

}  // namespace squadcomm
