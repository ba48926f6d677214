#include <pthread.h>
#include <signal.h>

#include <system_error>
#include <thread>
#include <utility>

#include "platform/termination.h"
#include "platform/thread.h"

namespace vantor::platform {
namespace {

sigset_t termination_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

void hold_termination_signals() {
  const sigset_t set = termination_set();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool watch_termination_signals(std::function<void()> on_request) {
  try {
    std::thread([on_request = std::move(on_request)] {
      set_current_thread_name("termination");
      const sigset_t set = termination_set();
      for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0) continue;
        on_request();
      }
    }).detach();
    return true;
  } catch (const std::system_error&) {
    // Nobody would take them: the system's default (an abrupt end) beats never ending.
    const sigset_t set = termination_set();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return false;
  }
}

}  // namespace vantor::platform
