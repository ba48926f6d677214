/*
 * Turns bytes into lowercase hex and back, and computes SHA-256 and HMAC-SHA256 through OpenSSL,
 * aborting the process rather than returning a partial digest.
 */
#include "base/hex.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "base/ascii.h"

namespace vantor {

std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    // The high nibble comes first, so byte 0xA5 gives "a5".
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

std::string to_hex(std::string_view bytes) {
  return to_hex(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<std::vector<std::uint8_t>> parse_hex(std::string_view hex) {
  // An odd count can't pair its digits; an empty string gives an empty vector.
  if (hex.size() % 2 != 0) return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<std::uint8_t> out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = digit(hex[i]);
    const int low = digit(hex[i + 1]);
    // A non-hex character in either position rejects the whole input, so "0g" gives nothing.
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return out;
}

Sha256Digest sha256_digest(std::string_view bytes) {
  Sha256Digest out{};
  // EVP_Digest writes the digest's length here; it must equal 32 for SHA-256.
  unsigned int length = 0;
  // Only an allocation failure inside OpenSSL can make this fail.
  if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, EVP_sha256(), nullptr) != 1 || length != out.size()) {
    std::abort();
  }
  return out;
}

Sha256Digest hmac_sha256(std::string_view key, std::string_view message) {
  Sha256Digest out{};
  unsigned int length = 0;
  // The key size is narrowed to int, the type HMAC takes for its key length.
  const unsigned char* ok =
      HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(message.data()), message.size(), out.data(), &length);
  // Only an allocation failure inside OpenSSL can make this fail.
  if (ok == nullptr || length != out.size()) std::abort();
  return out;
}

}  // namespace vantor
