/*
 * Replaces the program's allocation functions with malloc and free, and on each free looks through
 * the block for the texts named by the current thread's FreedBlockWatch, counting hits and then
 * wiping the block. A watch installs its Seen record as the thread-local `active` pointer when
 * built and puts back the one it found when destroyed, so watches nest and only frees on the
 * watching thread are counted. Under AddressSanitizer or ThreadSanitizer none of the operators are
 * defined and `kReplaced` is false.
 */
#include "support/freed_blocks.h"

#include <malloc.h>
#include <string.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vantor::test {
namespace freed_blocks {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Must agree with the #if around the operators at the end of the file: there the sanitizer keeps
// its own allocator, so nothing here sees a free.
constexpr bool kReplaced = false;
#else
constexpr bool kReplaced = true;
#endif

// The watch of this thread; none while nothing is watched.
thread_local FreedBlockWatch::Seen* active = nullptr;

// Counts the watched texts in a block given back, then clears the block: a later block made of
// the same memory, with room it doesn't write, can't show what this one left.
void look_at(void* block, std::size_t size) {
  // Nothing in look_at allocates or frees, so counting never reenters operator delete.
  FreedBlockWatch::Seen* seen = active;
  if (seen == nullptr || block == nullptr) return;
  for (std::size_t i = 0; i < seen->texts.size(); ++i) {
    const std::string& text = seen->texts[i];
    // An empty text is skipped because memmem would find it in every block.
    if (!text.empty() && memmem(block, size, text.data(), text.size()) != nullptr) ++seen->blocks[i];
  }
  explicit_bzero(block, size);
}

void* allocate(std::size_t size) {
  // Same loop as the standard operator new: on failure the installed new-handler runs and the
  // allocation is tried again, and without a handler bad_alloc is thrown. Size 0 is asked as 1 so
  // each call gets its own block.
  for (;;) {
    // NOLINTNEXTLINE(cppcoreguidelines-no-malloc): the replaced operator new is malloc.
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void* allocate_aligned(std::size_t size, std::align_val_t align) {
  const auto alignment = static_cast<std::size_t>(align);
  // aligned_alloc wants a size that is a multiple of the alignment: size 10 with alignment 16
  // gives (10 + 15) / 16 * 16 = 16, and size 0 is first raised to 1, so it also gives 16.
  const std::size_t rounded = (std::max<std::size_t>(size, 1) + alignment - 1) / alignment * alignment;
  for (;;) {
    if (void* block = std::aligned_alloc(alignment, rounded)) return block;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void release(void* block, std::size_t size) {
  look_at(block, size);
  // NOLINTNEXTLINE(cppcoreguidelines-no-malloc): see allocate.
  std::free(block);
}

void release_unsized(void* block) {
  // Without a size from the caller, the whole usable block is scanned and wiped, spare room
  // included, which may be more than was asked for.
  release(block, block != nullptr ? malloc_usable_size(block) : 0);
}

}  // namespace freed_blocks

// The texts are copied into `seen_` before `active` points at it, so the copying itself is not
// watched.
FreedBlockWatch::FreedBlockWatch(std::initializer_list<std::string_view> texts) : outer_(freed_blocks::active) {
  seen_.texts.assign(texts.begin(), texts.end());
  seen_.blocks.assign(seen_.texts.size(), 0);
  freed_blocks::active = &seen_;
}

FreedBlockWatch::~FreedBlockWatch() {
  // Restored in the body, before `seen_` is destroyed, so freeing this watch's own copies of the
  // texts is not counted by it.
  freed_blocks::active = outer_;
}

std::size_t FreedBlockWatch::blocks_holding(std::string_view text) const {
  const auto at = std::find(seen_.texts.begin(), seen_.texts.end(), text);
  // A text that was not watched gives 0; for a text listed twice, the first entry's count is
  // given.
  return at == seen_.texts.end() ? 0 : seen_.blocks[static_cast<std::size_t>(at - seen_.texts.begin())];
}

bool FreedBlockWatch::available() {
  return freed_blocks::kReplaced;
}

}  // namespace vantor::test

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The replaceable allocation functions: malloc and free, with a look at each block given back.
// NOLINTBEGIN(misc-new-delete-overloads)
void* operator new(std::size_t size) {
  return vantor::test::freed_blocks::allocate(size);
}
void* operator new[](std::size_t size) {
  return vantor::test::freed_blocks::allocate(size);
}
// The nothrow forms turn a failure, including one thrown by a new-handler, into a null pointer.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return vantor::test::freed_blocks::allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return vantor::test::freed_blocks::allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t size, std::align_val_t align) {
  return vantor::test::freed_blocks::allocate_aligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align) {
  return vantor::test::freed_blocks::allocate_aligned(size, align);
}
void operator delete(void* block) noexcept {
  vantor::test::freed_blocks::release_unsized(block);
}
void operator delete[](void* block) noexcept {
  vantor::test::freed_blocks::release_unsized(block);
}
// Sized forms scan only the size the caller gives, not the spare room past it.
void operator delete(void* block, std::size_t size) noexcept {
  vantor::test::freed_blocks::release(block, size);
}
void operator delete[](void* block, std::size_t size) noexcept {
  vantor::test::freed_blocks::release(block, size);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
  vantor::test::freed_blocks::release_unsized(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  vantor::test::freed_blocks::release_unsized(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
  vantor::test::freed_blocks::release_unsized(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
  vantor::test::freed_blocks::release_unsized(block);
}
void operator delete(void* block, std::size_t size, std::align_val_t) noexcept {
  vantor::test::freed_blocks::release(block, size);
}
void operator delete[](void* block, std::size_t size, std::align_val_t) noexcept {
  vantor::test::freed_blocks::release(block, size);
}
// NOLINTEND(misc-new-delete-overloads)
#endif
