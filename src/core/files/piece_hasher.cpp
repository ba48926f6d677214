/*
 * Hashes a file piece by piece: the caller takes a slot from `buffer`, fills it and passes its
 * length to `submit`, in that order each time. Inline mode feeds both digests on the caller's
 * thread. Otherwise SHA-256 runs on the caller's thread and MD5 on a worker, which takes the
 * filled slots of a ring in order; `mutex_` and `changed_` guard the ring's count and sizes.
 * `drain` waits until the worker has hashed every submitted piece.
 */
#include "core/files/piece_hasher.h"

#include <cstdlib>
#include <exception>
#include <string>
#include <system_error>

#include "base/log.h"

namespace vantor {

PieceHasher::PieceHasher(FileHasher& hasher, std::size_t piece_bytes, Mode mode)
    : hasher_(hasher), piece_bytes_(piece_bytes), mode_(mode) {
  if (mode != Mode::Inline) {
    ring_ = std::make_unique_for_overwrite<char[]>(piece_bytes_ * kRingPieces);
    try {
      thread_ = std::thread([this] {
        try {
          hash_pieces();
        } catch (const std::exception& e) {
          // Only a broken mutex can throw here; the file can't go on without its checksums.
          log_error(std::string("a hashing thread failed: ") + e.what());
          std::abort();
        }
      });
      return;
    } catch (const std::system_error& e) {
      log_warn(std::string("no thread for hashing beside a large file (") + e.what() + "); hashing it on one");
      mode_ = Mode::Inline;
    }
  }
  ring_ = std::make_unique_for_overwrite<char[]>(piece_bytes_);
}

PieceHasher::~PieceHasher() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

std::span<char> PieceHasher::buffer() {
  if (!thread_.joinable()) return {ring_.get(), piece_bytes_};
  std::unique_lock lock(mutex_);
  // Blocks while every slot still waits for MD5. With a ring of 4, first_ 3 and waiting_ 2 give
  // slot 1.
  changed_.wait(lock, [this] { return waiting_ < kRingPieces; });
  next_ = (first_ + waiting_) % kRingPieces;
  return {ring_.get() + next_ * piece_bytes_, piece_bytes_};
}

void PieceHasher::submit(std::size_t n) {
  const auto piece = std::as_bytes(std::span<const char>(ring_.get() + next_ * piece_bytes_, n));
  if (mode_ == Mode::Inline) {
    file_hasher_update(hasher_, piece);
    return;
  }
  hasher_.add_sha256(piece);
  {
    std::lock_guard lock(mutex_);
    sizes_[next_] = n;
    // The size is stored under the lock before the count grows, so the worker never reads the size
    // of an unfilled slot.
    ++waiting_;
  }
  changed_.notify_all();
}

void PieceHasher::drain() {
  if (!thread_.joinable()) return;
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return waiting_ == 0; });
}

void PieceHasher::hash_pieces() {
  for (;;) {
    std::size_t slot = 0;
    std::size_t n = 0;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return waiting_ > 0 || stop_; });
      // Stopping drops any pieces still waiting, so `drain` must come first if their MD5 matters.
      if (stop_) return;
      slot = first_;
      n = sizes_[slot];
    }
    // The piece is this thread's until it is counted off below: the caller only fills slots
    // that are not waiting.
    hasher_.add_md5(std::as_bytes(std::span<const char>(ring_.get() + slot * piece_bytes_, n)));
    {
      std::lock_guard lock(mutex_);
      first_ = (first_ + 1) % kRingPieces;
      --waiting_;
    }
    changed_.notify_all();
  }
}

}  // namespace vantor
