#pragma once

#include <cstddef>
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

// The C allocator's calls for a library that keeps copies of secrets in memory of its own and
// lets it go uncleared (libcurl: a request's headers with their token, a body with a password, an
// answer with new tokens): each block is overwritten with zeros before it goes back to the
// allocator, and a block that has to move to grow is wiped once it is copied. Blocks of these
// calls go back only through `wiping_free` or `wiping_realloc`.
[[nodiscard]] void* wiping_malloc(std::size_t size);
void wiping_free(void* block);
[[nodiscard]] void* wiping_realloc(void* block, std::size_t size);
[[nodiscard]] char* wiping_strdup(const char* text);
[[nodiscard]] void* wiping_calloc(std::size_t count, std::size_t size);

}  // namespace vantor::platform
