#include "platform/process_safety.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <csignal>
#include <initializer_list>
#include <string>
#include <thread>

#include "support/plain_child.h"
#include "support/proc_status.h"

namespace vantor::platform {
namespace process_safety_test {

using test::bit;
using test::signal_set;

// A library forks its helpers from one of its worker threads, which block signals so that they
// reach the main thread; the process ignores SIGPIPE, as GLib and libdbus make it do. The helper
// starts with nothing blocked and SIGPIPE at its default; the forking thread keeps its mask.
TEST(ForkedChildren, StartWithNoSignalBlockedAndSigpipeAtItsDefault) {
  default_signals_in_forked_children();
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &before), 0);

  struct Case {
    const char* name;
    std::initializer_list<int> blocked;  // empty: every signal
  };
  for (const Case& c :
       {Case{.name = "a library worker's signals", .blocked = {SIGTERM, SIGINT, SIGHUP, SIGCHLD, SIGPIPE}},
        Case{.name = "every signal", .blocked = {}}}) {
    SCOPED_TRACE(c.name);
    std::string status;
    bool forker_kept_its_mask = false;
    std::thread([&] {
      sigset_t set;
      sigemptyset(&set);
      for (const int signal : c.blocked) sigaddset(&set, signal);
      if (c.blocked.size() == 0) sigfillset(&set);
      ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
      status = test::output_of_forked_child({"/bin/cat", "/proc/self/status"});
      sigset_t now;
      ::pthread_sigmask(SIG_SETMASK, nullptr, &now);
      forker_kept_its_mask = sigismember(&now, SIGTERM) == 1 && sigismember(&now, SIGPIPE) == 1;
    }).join();
    ASSERT_NE(status.find("\nSigBlk:"), std::string::npos) << status;
    EXPECT_EQ(signal_set(status, "SigBlk"), 0u) << status;
    EXPECT_EQ(signal_set(status, "SigIgn") & bit(SIGPIPE), 0u) << status;
    EXPECT_TRUE(forker_kept_its_mask);
  }
  ::sigaction(SIGPIPE, &before, nullptr);
}

}  // namespace process_safety_test
}  // namespace vantor::platform
