#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/termination.h"
#include "platform/thread.h"

namespace vantor::platform {
namespace {

constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The handler's way to the watcher: it writes one byte per signal. Made once, before the handler
// is installed, and never closed.
int termination_pipe[2] = {-1, -1};
// The last signal caught, for the case that no watcher ever starts.
volatile std::sig_atomic_t last_termination_signal = 0;

void on_termination_signal(int signal) {
  const int saved = errno;
  last_termination_signal = signal;
  const char byte = 1;
  // Never waits: a full pipe already holds wake-ups the watcher hasn't read.
  (void)!::write(termination_pipe[1], &byte, 1);
  errno = saved;
}

// The process a fork is made from, recorded just before it: the copy checks that its parent
// hadn't already ended before it asked to end with it.
volatile pid_t forking_process = 0;

void before_fork() {
  forking_process = ::getpid();
}

void in_forked_child() {
  (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != forking_process) ::raise(SIGKILL);
}

}  // namespace

void catch_termination_signals() {
  if (termination_pipe[0] >= 0) return;
  // Without a pipe nothing could take the signals: they keep their default effect.
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return;
  if (::fcntl(ends[1], F_SETFL, O_NONBLOCK) != 0) {
    ::close(ends[0]);
    ::close(ends[1]);
    return;
  }
  termination_pipe[0] = ends[0];
  termination_pipe[1] = ends[1];
  struct sigaction action {};
  action.sa_handler = on_termination_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // the calls a signal lands in go on, wherever they can
  for (const int signal : kTerminationSignals) ::sigaction(signal, &action, nullptr);
}

bool watch_termination_signals(std::function<void()> on_request) {
  if (termination_pipe[0] < 0) return false;
  try {
    std::thread([on_request = std::move(on_request)] {
      set_current_thread_name("termination");
      char wakeups[64];
      for (;;) {
        const ssize_t n = ::read(termination_pipe[0], wakeups, sizeof wakeups);
        if (n > 0) {
          // Taken: a failure from here on must not end the program for a request already served.
          last_termination_signal = 0;
          on_request();
        } else if (n < 0 && errno == EINTR) {
          continue;
        } else {
          // The pipe failed (its write end is never closed, so that is all an end of file can
          // mean): nobody takes the requests from here on, so they get their default effect back,
          // one that came meanwhile included.
          end_on_termination_signals();
          return;
        }
      }
    }).detach();
    return true;
  } catch (const std::system_error&) {
    // Nobody would take them: the system's default (an abrupt end) beats never ending.
    end_on_termination_signals();
    return false;
  }
}

void end_forked_children_with_this_process() {
  static const bool registered = ::pthread_atfork(before_fork, nullptr, in_forked_child) == 0;
  (void)registered;
}

void end_on_termination_signals() {
  for (const int signal : kTerminationSignals) std::signal(signal, SIG_DFL);
  if (const int caught = last_termination_signal; caught != 0) ::raise(caught);
}

}  // namespace vantor::platform
