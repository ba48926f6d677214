#pragma once

#include <string>
#include <string_view>

namespace vantor::test {

// The SHA-256 of `bytes` as 64 lowercase hex digits, computed by OpenSSL rather than by the
// launcher's own hasher, so that a test's expected value is independent of the code it tests.
[[nodiscard]] std::string sha256_hex(std::string_view bytes);

}  // namespace vantor::test
