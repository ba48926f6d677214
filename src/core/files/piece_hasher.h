#pragma once

// Feeds the pieces of one large file (a download body, a file read back), in order, to a
// `FileHasher` from two threads: the caller's computes SHA-256 as each piece is handed over, a
// thread of this object's own computes MD5. The two checksums then take about as long as the
// slower of them alone, and receiving or reading the next pieces overlaps with the hashing.
//
// The caller reads each piece into `buffer()` and hands it over with `submit`; the pieces wait
// for MD5 in a ring of a few fixed buffers, so the memory is bounded and nothing is copied. When
// MD5 falls behind by the whole ring, `buffer()` waits for it (a short wait: the hashing never
// blocks). Not for use from two threads at once, except that the MD5 thread is its own.

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

#include "core/files/verify.h"

namespace vantor {

class PieceHasher {
 public:
  enum class Mode {
    Inline,  // both checksums in `submit`, on the caller's thread (for small files)
    Split,   // SHA-256 in `submit`, MD5 on a thread of this object's own
  };

  // Every piece has room for `piece_bytes`. `hasher` must outlive this object and is not to be
  // touched until `drain` has returned or this object is gone.
  PieceHasher(FileHasher& hasher, std::size_t piece_bytes, Mode mode);
  // Ends the MD5 thread; pieces still waiting are dropped (a file that wasn't read to its end
  // isn't hashed any further).
  ~PieceHasher();
  PieceHasher(const PieceHasher&) = delete;
  PieceHasher& operator=(const PieceHasher&) = delete;

  // The buffer for the next piece, `piece_bytes` long.
  [[nodiscard]] std::span<char> buffer();
  // The first `n` bytes of the last `buffer()` are the next piece. The buffer belongs to the
  // hasher from now on.
  void submit(std::size_t n);
  // Returns once every piece handed over is in the hasher.
  void drain();

 private:
  static constexpr std::size_t kRingPieces = 8;

  void hash_pieces();

  FileHasher& hasher_;
  const std::size_t piece_bytes_;
  Mode mode_;
  std::unique_ptr<char[]> ring_;
  std::size_t next_ = 0;  // the ring slot that `buffer()` hands out; the caller's alone

  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t sizes_[kRingPieces] = {};  // guarded by mutex_
  std::size_t first_ = 0;                // guarded by mutex_: the oldest piece not yet hashed
  std::size_t waiting_ = 0;              // guarded by mutex_: pieces handed over, MD5 not done
  bool stop_ = false;                    // guarded by mutex_
  std::thread thread_;
};

}  // namespace vantor
