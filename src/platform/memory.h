#pragma once

#include <cstdint>
#include <optional>

namespace vantor::platform {

// The memory of this process that is resident in RAM now, in bytes; none when the system
// doesn't say.
std::optional<std::uint64_t> resident_memory_bytes();

// Gives the memory that the process freed back to the system, where the allocator kept it
// for later (after a large build of passing data, such as the window's fonts).
void release_free_memory();

}  // namespace vantor::platform
