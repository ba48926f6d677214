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

// From now on the allocator gives back what the process frees as it goes, past a small fixed
// size, in every thread's heap. By default what it keeps grows with the largest blocks freed, to
// tens of megabytes in each worker thread's heap, and there `release_free_memory` can't reach it:
// a job's workers would leave that behind for good. For a program that rests long after bursts
// of work. Call it at the start, before any other thread runs.
void give_back_freed_memory_promptly();

}  // namespace vantor::platform
