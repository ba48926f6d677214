#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "ui/shell/shell.h"

namespace vantor::test {

// A window context that only records: the commands sent, the repaint requests and the holds on
// its input, so a test can drive an application object frame by frame and look at what it asked
// of the window.
class FakeWindow final : public ui::WindowContext {
 public:
  void request_repaint() override {
    std::lock_guard lock(mutex_);
    ++repaints_;
  }
  void request_repaint_after(std::chrono::milliseconds delay) override {
    std::lock_guard lock(mutex_);
    delays_.push_back(delay);
  }
  void request_check_after(std::chrono::milliseconds delay) override {
    std::lock_guard lock(mutex_);
    checks_.push_back(delay);
  }
  void send(ui::WindowCommand command) override {
    std::lock_guard lock(mutex_);
    commands_.push_back(std::move(command));
  }

  std::vector<ui::WindowCommand> take_commands() {
    std::lock_guard lock(mutex_);
    return std::exchange(commands_, {});
  }
  // The shortest delay asked for since the last call, if any.
  std::optional<std::chrono::milliseconds> take_shortest_delay() {
    std::lock_guard lock(mutex_);
    std::optional<std::chrono::milliseconds> shortest;
    for (auto d : delays_) {
      if (!shortest || d < *shortest) {
        shortest = d;
      }
    }
    delays_.clear();
    return shortest;
  }
  // The shortest check asked for since the last call, if any.
  std::optional<std::chrono::milliseconds> take_shortest_check() {
    std::lock_guard lock(mutex_);
    std::optional<std::chrono::milliseconds> shortest;
    for (auto d : checks_) {
      if (!shortest || d < *shortest) {
        shortest = d;
      }
    }
    checks_.clear();
    return shortest;
  }
  int repaints() const {
    std::lock_guard lock(mutex_);
    return repaints_;
  }
  ui::InputHold hold_input() override {
    holds_->fetch_add(1);
    return {holds_.get(), [holds = holds_](const void*) { holds->fetch_sub(1); }};
  }
  // Whether a hold on the window's input is kept.
  bool input_held() const { return holds_->load() > 0; }

 private:
  mutable std::mutex mutex_;
  std::vector<ui::WindowCommand> commands_;
  std::vector<std::chrono::milliseconds> delays_;
  std::vector<std::chrono::milliseconds> checks_;
  int repaints_ = 0;
  std::shared_ptr<std::atomic<int>> holds_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace vantor::test
