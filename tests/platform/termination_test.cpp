#include "platform/termination.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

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

}  // namespace termination_test
}  // namespace vantor::platform
