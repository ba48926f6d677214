#pragma once

// Hex digits, SHA-256 and HMAC-SHA256. They never log; any thread may call them.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

[[nodiscard]] std::string to_hex(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::string to_hex(std::string_view bytes);
// Hex digits (either case, no separators, even count) to bytes; nothing for anything else.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> parse_hex(std::string_view hex);

using Sha256Digest = std::array<std::uint8_t, 32>;
// The SHA-256 digest of `bytes`.
[[nodiscard]] Sha256Digest sha256_digest(std::string_view bytes);
// HMAC (RFC 2104) over SHA-256.
[[nodiscard]] Sha256Digest hmac_sha256(std::string_view key, std::string_view message);

}  // namespace vantor
