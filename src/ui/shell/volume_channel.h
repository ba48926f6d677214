#pragma once

// The unbounded channel of volumes from the window to the music thread: sending never blocks,
// and each end sees when the other has gone.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace vantor::ui {

namespace detail {
struct VolumeQueue {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<float> values;
  bool sender_gone = false;
  bool receiver_gone = false;
};
}  // namespace detail

class VolumeSender {
 public:
  explicit VolumeSender(std::shared_ptr<detail::VolumeQueue> queue) : queue_(std::move(queue)) {}
  VolumeSender(VolumeSender&&) noexcept = default;
  VolumeSender& operator=(VolumeSender&&) = delete;
  ~VolumeSender() {
    if (!queue_) {
      return;
    }
    {
      std::lock_guard lock(queue_->mutex);
      queue_->sender_gone = true;
    }
    queue_->changed.notify_all();
  }
  // False when the receiving end has gone: nothing was sent.
  bool send(float volume) {
    {
      std::lock_guard lock(queue_->mutex);
      if (queue_->receiver_gone) {
        return false;
      }
      queue_->values.push_back(volume);
    }
    queue_->changed.notify_all();
    return true;
  }

 private:
  std::shared_ptr<detail::VolumeQueue> queue_;
};

class VolumeReceiver {
 public:
  struct Received {
    enum class Kind { Value, TimedOut, Closed } kind;
    float value = 0.0f;
  };

  explicit VolumeReceiver(std::shared_ptr<detail::VolumeQueue> queue) : queue_(std::move(queue)) {}
  VolumeReceiver(VolumeReceiver&&) noexcept = default;
  VolumeReceiver& operator=(VolumeReceiver&&) = delete;
  ~VolumeReceiver() {
    if (queue_) {
      std::lock_guard lock(queue_->mutex);
      queue_->receiver_gone = true;
      queue_->values.clear();
    }
  }
  // The next value; waits until `deadline` when given, else until a value comes or the sender
  // goes. Values sent before the sender went are still delivered.
  Received receive(std::optional<std::chrono::steady_clock::time_point> deadline) {
    std::unique_lock lock(queue_->mutex);
    const auto ready = [this] { return !queue_->values.empty() || queue_->sender_gone; };
    if (deadline) {
      if (!queue_->changed.wait_until(lock, *deadline, ready)) {
        return {Received::Kind::TimedOut};
      }
    } else {
      queue_->changed.wait(lock, ready);
    }
    if (queue_->values.empty()) {
      return {Received::Kind::Closed};
    }
    const float value = queue_->values.front();
    queue_->values.pop_front();
    return {Received::Kind::Value, value};
  }

 private:
  std::shared_ptr<detail::VolumeQueue> queue_;
};

inline std::pair<VolumeSender, VolumeReceiver> volume_channel() {
  auto queue = std::make_shared<detail::VolumeQueue>();
  return {VolumeSender(queue), VolumeReceiver(queue)};
}

}  // namespace vantor::ui
