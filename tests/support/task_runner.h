#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/engine/tasks.h"

namespace vantor::test {

// Runs each task on its own thread like the launcher does, but keeps the threads so that a
// test can wait for every task (and the tasks those started) before it checks the results.
class JoiningTaskRunner final : public TaskRunner {
 public:
  ~JoiningTaskRunner() override { join_all(); }

  void start(std::function<void()> body) override;

  // Joins every thread started so far, and those they start, until none is left.
  void join_all();

  // How many tasks were started since the runner was made.
  [[nodiscard]] std::size_t started() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::thread> threads_;
  std::size_t started_ = 0;
};

}  // namespace vantor::test
