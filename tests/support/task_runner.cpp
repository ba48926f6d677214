/*
 * Starts each task on its own thread, kept under the mutex; join_all takes the threads out in
 * batches until a batch comes back empty.
 */
#include "support/task_runner.h"

#include <utility>

#include "base/crash.h"

namespace vantor::test {

void JoiningTaskRunner::start(std::function<void()> body) {
  std::lock_guard guard(mutex_);
  ++started_;
  threads_.emplace_back([body = std::move(body)] { run_thread_body(body); });
}

void JoiningTaskRunner::join_all() {
  for (;;) {
    std::vector<std::thread> batch;
    {
      std::lock_guard guard(mutex_);
      // Joining happens outside the lock, so running tasks can still call start, and their threads
      // land in the next batch.
      batch.swap(threads_);
    }
    if (batch.empty()) return;
    for (auto& thread : batch) thread.join();
  }
}

std::size_t JoiningTaskRunner::started() const {
  std::lock_guard guard(mutex_);
  return started_;
}

}  // namespace vantor::test
