#include "platform/termination.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "support/eventually.h"
#include "support/plain_child.h"
#include "support/proc_status.h"

namespace vantor::platform {
namespace termination_test {

using namespace std::chrono_literals;

using test::bit;
using test::signal_set;

// The watcher outlives the test; what it reaches lives as long.
struct Requests {
  std::mutex mutex;
  std::condition_variable changed;
  int count = 0;
};

TEST(TerminationSignals, ReachTheWatcherAndNoChildInheritsThemBlockedOrIgnored) {
  catch_termination_signals();
  auto requests = std::make_shared<Requests>();
  ASSERT_TRUE(watch_termination_signals([requests] {
    const std::lock_guard lock(requests->mutex);
    ++requests->count;
    requests->changed.notify_all();
  }));

  // A program started from another of the process's threads, as a library starts its helpers.
  std::string status;
  std::thread([&] { status = test::output_of_plain_child({"/bin/cat", "/proc/self/status"}); }).join();
  ASSERT_NE(status.find("\nSigBlk:"), std::string::npos) << status;
  EXPECT_EQ(signal_set(status, "SigBlk"), 0u) << status;
  EXPECT_EQ(signal_set(status, "SigIgn") & (bit(SIGTERM) | bit(SIGINT) | bit(SIGHUP)), 0u) << status;

  // Each request reaches the watcher, and the process goes on.
  int sent = 0;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    ASSERT_EQ(::kill(::getpid(), signal), 0);
    ++sent;
    std::unique_lock lock(requests->mutex);
    EXPECT_TRUE(requests->changed.wait_for(lock, 10s, [&] { return requests->count == sent; }));
  }
  // Back to the usual effect for the rest of the test program.
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::signal(signal, SIG_DFL);
}

// In a death test's fresh process: catches the signals with the wake-up pipe's read end swapped
// for a descriptor whose reads fail (EBADF), starts the watcher and sends SIGTERM, before the
// watcher starts or once it has seen its read fail. Returns (exit status 0) only when the
// request didn't end the process.
void request_to_a_watcher_that_cannot_read(bool before_the_watcher) {
  // The pipe takes the lowest free descriptors, so its read end is the first free one now.
  const int first_free = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ::close(first_free);
  catch_termination_signals();
  struct stat pipe_end {};
  if (::fstat(first_free, &pipe_end) != 0 || !S_ISFIFO(pipe_end.st_mode) || ::fcntl(first_free, F_GETFL) != O_RDONLY) {
    std::fputs("the wake-up pipe's read end is not the first free descriptor\n", stderr);
    std::exit(2);
  }
  // The pipe keeps a reader (a write to a pipe without one would end the process on SIGPIPE).
  const int kept_reader = ::dup(first_free);
  const int write_only = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (kept_reader < 0 || write_only < 0 || ::dup2(write_only, first_free) != first_free) std::exit(3);
  if (before_the_watcher) ::kill(::getpid(), SIGTERM);
  if (!watch_termination_signals([] {})) std::exit(4);
  const auto at_default = [] {
    struct sigaction now {};
    return ::sigaction(SIGTERM, nullptr, &now) == 0 && now.sa_handler == SIG_DFL;
  };
  (void)test::eventually(at_default, 10s);
  ::kill(::getpid(), SIGTERM);
  std::exit(0);
}

TEST(TerminationSignalsDeathTest, AWatcherThatCannotReadGivesThemTheirDefaultEffectBack) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const bool before : {false, true}) {
    SCOPED_TRACE(before ? "a request before the watcher's read fails" : "a request after it");
    EXPECT_EXIT(request_to_a_watcher_that_cannot_read(before), ::testing::KilledBySignal(SIGTERM), "");
  }
}

}  // namespace termination_test
}  // namespace vantor::platform
