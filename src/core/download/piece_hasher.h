#pragma once

// Feeds the pieces of one download body, in order, to a `FileHasher`: either at once on the
// caller's thread, or on a thread of its own so that receiving and writing the next pieces
// overlaps with hashing this one. A large file then arrives about as fast as one core hashes,
// instead of at the rate of hashing plus everything else done per piece.
//
// The caller reads each piece into `buffer()` and hands it over with `submit`; the pieces wait
// in a ring of a few fixed buffers, so the memory is bounded and nothing is copied. When the
// hashing falls behind by the whole ring, `buffer()` waits for it (a short wait: the hashing
// never blocks). Not for use from two threads at once, except that the hashing thread is its own.

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

#include "core/verify.h"

namespace vantor {

class PieceHasher {
 public:
  enum class Mode {
    Inline,      // hashed in `submit`, on the caller's thread
    Overlapped,  // hashed on a thread of this hasher's own
  };

  // Every piece has room for `piece_bytes`. `hasher` must outlive this object and is not to be
  // touched until `drain` has returned or this object is gone.
  PieceHasher(FileHasher& hasher, std::size_t piece_bytes, Mode mode);
  // Ends the hashing thread; pieces still waiting are dropped (a body that didn't end well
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
  std::unique_ptr<char[]> ring_;
  std::size_t next_ = 0;  // the ring slot that `buffer()` hands out; the caller's alone

  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t sizes_[kRingPieces] = {};  // guarded by mutex_
  std::size_t first_ = 0;                // guarded by mutex_: the oldest piece not yet hashed
  std::size_t waiting_ = 0;              // guarded by mutex_: pieces handed over, not yet hashed
  bool stop_ = false;                    // guarded by mutex_
  std::thread thread_;
};

}  // namespace vantor
