#pragma once

// The launcher's own floor for every TLS connection it makes (the service, the download host and
// the voice relays), whatever the system's OpenSSL configuration allows: TLS 1.2 or newer, and
// only suites whose key exchange keeps past sessions secret (ECDHE; TLS 1.3's always does) and
// whose cipher authenticates what it encrypts (AES-GCM, ChaCha20-Poly1305). No NULL cipher, no
// static RSA key exchange, no CBC; OpenSSL's security level 2 at least, so no RSA key under 2048
// bits and no SHA-1 signed certificate. A system configuration stricter than this (a higher
// minimum protocol or security level) keeps its word.

#include <openssl/types.h>

namespace vantor {

// Puts the floor on a client context, over whatever the system's configuration set there.
// False when the library refused a part of it: the context must not be used then.
[[nodiscard]] bool apply_tls_floor(SSL_CTX* context);

}  // namespace vantor
