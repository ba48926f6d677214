#pragma once

#include <mutex>
#include <optional>
#include <utility>

namespace vantor {

// A value and the one mutex that guards it, so that no field of a shared part can be reached
// without its lock. `lock()` gives a handle that holds the mutex for its lifetime; `read`
// copies the value out. Keep handles short-lived: never hold one across a request, a disk
// access or another part's lock.
template <class T>
class Guarded {
 public:
  class Handle {
   public:
    explicit Handle(Guarded& owner) : lock_(owner.mutex_), value_(&owner.value_) {}
    Handle(Guarded& owner, std::try_to_lock_t) : lock_(owner.mutex_, std::try_to_lock), value_(&owner.value_) {}
    [[nodiscard]] bool owns_lock() const { return lock_.owns_lock(); }
    T* operator->() { return value_; }
    T& operator*() { return *value_; }

   private:
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  [[nodiscard]] Handle lock() { return Handle(*this); }

  // The handle when the mutex is free right now, else none: for the window's frame, which must
  // never wait behind a worker.
  [[nodiscard]] std::optional<Handle> try_lock() {
    Handle handle(*this, std::try_to_lock);
    if (!handle.owns_lock()) return std::nullopt;
    return handle;
  }

  // A copy of the whole value, taken under the lock.
  [[nodiscard]] T read() const {
    std::lock_guard guard(mutex_);
    return value_;
  }

  // Runs `f` on the value under the lock and gives back what it returns.
  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard guard(mutex_);
    return std::forward<F>(f)(value_);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace vantor
