#pragma once

#include <chrono>
#include <thread>

namespace vantor::test {

// Polls `done` every `every` until it holds or `limit` passes; true when it held. For what a test
// can only watch from outside (a file another process writes, a flag a detached thread sets);
// where the test owns the thread, it waits on a condition variable instead.
template <class Pred>
bool eventually(Pred done, std::chrono::milliseconds limit = std::chrono::seconds(10),
                std::chrono::milliseconds every = std::chrono::milliseconds(1)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(every);
  }
  return true;
}

}  // namespace vantor::test
