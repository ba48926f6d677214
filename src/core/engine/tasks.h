#pragma once

#include <functional>
#include <memory>

namespace vantor {

// How the engine starts its short-lived workers (jobs, refreshes, the device report). The
// launcher detaches a thread per task; tests hand in a runner that keeps the threads and joins
// them, so that no worker outlives the test that started it.
class TaskRunner {
 public:
  virtual ~TaskRunner() = default;
  // Runs `body` on a new thread inside `run_thread_body`, so an escaping exception is logged
  // and ends only that thread. Nothing comes back to the caller.
  virtual void start(std::function<void()> body) = 0;
};

// One detached thread per task.
[[nodiscard]] std::shared_ptr<TaskRunner> detached_task_runner();

}  // namespace vantor
