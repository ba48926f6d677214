#pragma once

// Saving a record that changes on many threads, so that its file always ends with the newest
// copy. Each change takes a number under the lock that guards the record; the copies are handed
// in afterwards, outside every lock, in whatever order their threads get there.

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "base/guarded.h"
#include "base/log.h"

namespace vantor {

// One thread writes at a time, and only the newest copy handed in: a copy handed in while another
// thread writes is left to that thread, which writes it before returning; a copy older than one
// already handed in is dropped. No lock is held while writing. The write reports its own
// failures; an exception it lets out is logged as "couldn't save {what}: ..." and the next copy
// is written as usual.
template <class T>
class NewestCopySaver {
 public:
  using Write = std::function<void(const T&)>;
  NewestCopySaver(std::string what, Write write) : what_(std::move(what)), write_(std::move(write)) {}

  // The number of the next copy; take it under the lock that guards the record, so that the
  // numbers follow the order of the changes.
  [[nodiscard]] std::uint64_t next_number() { return ++numbered_; }

  void save(std::uint64_t number, T copy) {
    {
      auto queue = queue_.lock();
      if (number <= queue->newest) return;
      queue->newest = number;
      queue->waiting = std::move(copy);
      if (queue->writing) return;
      queue->writing = true;
    }
    for (;;) {
      std::optional<T> next = queue_.with([](Queue& q) {
        std::optional<T> taken = std::exchange(q.waiting, std::nullopt);
        if (!taken) q.writing = false;
        return taken;
      });
      if (!next) return;
      try {
        write_(*next);
      } catch (const std::exception& e) {
        // `writing` must not stay set, or no later copy would ever be written.
        log_error("couldn't save " + what_ + ": " + e.what());
      }
    }
  }

 private:
  struct Queue {
    std::uint64_t newest = 0;  // the highest number handed in
    std::optional<T> waiting;
    bool writing = false;
  };
  std::string what_;
  Write write_;
  std::atomic<std::uint64_t> numbered_{0};
  Guarded<Queue> queue_;
};

}  // namespace vantor
