#pragma once

#include <cstdint>
#include <optional>

namespace vantor::platform {

// The memory of this process that is resident in RAM now, in bytes; none when the system
// doesn't say.
std::optional<std::uint64_t> resident_memory_bytes();

}  // namespace vantor::platform
