#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>

#include "platform/process_safety.h"

namespace vantor::platform {
namespace {

// Runs in the child right after fork(), so only async-signal-safe calls.
void signals_to_default() {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  (void)::sigaction(SIGPIPE, &action, nullptr);
  // The child has only the forking thread, whose mask it inherited: a library's worker thread
  // blocks nearly every signal so that they reach the main thread, and a program started from
  // there would keep them blocked through exec.
  sigset_t none;
  sigemptyset(&none);
  // NOLINTNEXTLINE(concurrency-mt-unsafe): the forked child runs this one thread alone.
  (void)::sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace

bool keep_memory_private() {
  return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0;
}

void default_signals_in_forked_children() {
  static const bool registered = ::pthread_atfork(nullptr, nullptr, signals_to_default) == 0;
  (void)registered;
}

}  // namespace vantor::platform
