#pragma once

// A small many-senders, one-receiver queue between threads, optionally bounded. The receiver
// learns when every sender is gone; a sender learns when the receiver is gone. Nothing here
// blocks a sender: a full bounded queue refuses the value at once. A receiver that sleeps on
// something else (a relay link waits on its socket) can ask to be told of every value sent.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace squadcomm {

enum class ChannelError : std::uint8_t { Full, Closed };

template <class T>
class Channel {
  struct Core {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<T> items;
    std::size_t capacity = 0;  // 0: unbounded
    std::size_t senders = 0;
    bool receiver_alive = true;
    std::function<void()> on_send;  // called under `mutex` after each value is queued
  };

 public:
  class Sender {
   public:
    Sender() = default;
    explicit Sender(std::shared_ptr<Core> core) : core_(std::move(core)) { add(); }
    Sender(const Sender& other) : core_(other.core_) { add(); }
    Sender(Sender&& other) noexcept : core_(std::move(other.core_)) {}
    Sender& operator=(Sender other) noexcept {
      std::swap(core_, other.core_);
      return *this;
    }
    ~Sender() { release(); }

    // Hands the value over; `Full` when a bounded queue is full, `Closed` when the receiver is gone.
    std::optional<ChannelError> send(T value) const {
      if (!core_) {
        return ChannelError::Closed;
      }
      {
        std::lock_guard lock(core_->mutex);
        if (!core_->receiver_alive) {
          return ChannelError::Closed;
        }
        if (core_->capacity != 0 && core_->items.size() >= core_->capacity) {
          return ChannelError::Full;
        }
        core_->items.push_back(std::move(value));
        if (core_->on_send) {
          core_->on_send();
        }
      }
      core_->changed.notify_one();
      return std::nullopt;
    }

   private:
    void add() {
      if (core_) {
        std::lock_guard lock(core_->mutex);
        ++core_->senders;
      }
    }
    void release() {
      if (!core_) {
        return;
      }
      {
        std::lock_guard lock(core_->mutex);
        --core_->senders;
      }
      core_->changed.notify_all();
      core_.reset();
    }
    std::shared_ptr<Core> core_;
  };

  // What a receive gives when no value is there.
  enum class Empty : std::uint8_t { Now, Disconnected };

  class Receiver {
   public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<Core> core) : core_(std::move(core)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
      close();
      core_ = std::move(other.core_);
      return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    // The oldest value, or why there is none; `Disconnected` only once the queue is empty. Never
    // waits: a relay link asks at every turn, and a wait of zero on the condition would still
    // cost a system call each time.
    std::pair<std::optional<T>, Empty> try_receive() {
      std::unique_lock lock(core_->mutex);
      return take(lock);
    }

    // `call` runs on the sender's thread after each value is queued, under the channel's lock (so
    // it must be short and must not touch the channel); an empty function ends the calls. Once
    // this returns, no call of an earlier function is still running.
    void on_send(std::function<void()> call) {
      std::lock_guard lock(core_->mutex);
      core_->on_send = std::move(call);
    }

    std::pair<std::optional<T>, Empty> receive_for(std::chrono::steady_clock::duration wait) {
      std::unique_lock lock(core_->mutex);
      core_->changed.wait_for(lock, wait, [&] { return !core_->items.empty() || core_->senders == 0; });
      return take(lock);
    }

   private:
    std::pair<std::optional<T>, Empty> take(std::unique_lock<std::mutex>& /*held*/) {
      if (!core_->items.empty()) {
        T value = std::move(core_->items.front());
        core_->items.pop_front();
        return {std::move(value), Empty::Now};
      }
      return {std::nullopt, core_->senders == 0 ? Empty::Disconnected : Empty::Now};
    }

    void close() {
      if (core_) {
        std::lock_guard lock(core_->mutex);
        core_->receiver_alive = false;
        core_->items.clear();
        core_->on_send = nullptr;
      }
      core_.reset();
    }
    std::shared_ptr<Core> core_;
  };

  // A sender and its receiver; `capacity` 0 makes the queue unbounded.
  static std::pair<Sender, Receiver> make(std::size_t capacity = 0) {
    auto core = std::make_shared<Core>();
    core->capacity = capacity;
    return {Sender(core), Receiver(core)};
  }
};

}  // namespace squadcomm
