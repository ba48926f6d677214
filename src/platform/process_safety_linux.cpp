#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>

#include "platform/process_safety.h"

namespace vantor::platform {
namespace {

// Runs in the child right after fork(), so only async-signal-safe calls.
void sigpipe_to_default() {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  (void)::sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace

bool keep_memory_private() {
  return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0;
}

void default_sigpipe_in_forked_children() {
  static const bool registered = ::pthread_atfork(nullptr, nullptr, sigpipe_to_default) == 0;
  (void)registered;
}

}  // namespace vantor::platform
