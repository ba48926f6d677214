/*
 * Checks that an exception escaping a body run through run_thread_body becomes an ERROR line in
 * the log while only that thread ends, and that, once install_crash_hook is in place,
 * std::terminate logs the current exception's message to the echoed log before the process dies.
 */
#include "base/crash.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "base/log.h"
#include "support/temp_dir.h"

namespace vantor {
namespace crash_test {

TEST(Crash, AThreadBodyThatThrowsIsLoggedAndOnlyThatThreadEnds) {
  std::thread([] { run_thread_body([] { throw std::runtime_error("boom in a worker"); }); }).join();
  EXPECT_NE(read_log_tail(1 << 20).find(" ERROR the launcher hit a bug and has to close: boom in a worker\n"),
            std::string::npos);
}

TEST(CrashDeathTest, TerminateLogsTheErrorBeforeTheProcessEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  test::TempDir dir;
  EXPECT_DEATH(
      {
        open_log_file(dir / "launcher.log", LogEcho::ToStderr);
        install_crash_hook();
        try {
          throw std::logic_error("broken invariant");
        } catch (...) {
          std::terminate();
        }
      },
      "ERROR the launcher hit a bug and has to close: broken invariant");
}

}  // namespace crash_test
}  // namespace vantor
