#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <system_error>

namespace vantor::platform {

// Fills `out` from the system's cryptographic random generator.
[[nodiscard]] std::expected<void, std::error_code> system_random(std::span<std::byte> out);

}  // namespace vantor::platform
