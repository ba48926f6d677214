/*
 * Hashes bytes with OpenSSL's one-shot EVP_Digest and hex-encodes the digest; a failed digest
 * throws.
 */
#include "support/hashes.h"

#include <openssl/evp.h>

#include <cstdint>
#include <span>
#include <stdexcept>

#include "base/hex.h"

namespace vantor::test {

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
  // OpenSSL's reported length, 32 bytes for SHA-256, sets how many bytes are encoded.
  return to_hex(std::span<const std::uint8_t>(digest, length));
}

}  // namespace vantor::test
