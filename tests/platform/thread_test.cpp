#include "platform/thread.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <thread>

namespace vantor::platform {
namespace thread_test {

struct Standing {
  int before = 0;
  int after = 0;
  bool raised = false;
};

// Raises a fresh thread that starts at `start` (when the system lets it go there) and reads its
// nice value around the call.
Standing raise_from(int start) {
  Standing seen;
  std::thread([&] {
    const auto self = static_cast<id_t>(gettid());
    (void)setpriority(PRIO_PROCESS, self, start);
    seen.before = getpriority(PRIO_PROCESS, self);
    seen.raised = raise_current_thread_for_sound();
    seen.after = getpriority(PRIO_PROCESS, self);
  }).join();
  return seen;
}

TEST(RaiseCurrentThreadForSound, RaisesAsFarAsAllowedAndNeverLowers) {
  const struct {
    const char* name;
    int start;
  } cases[] = {{"ordinary", 0}, {"already below ordinary", 5}, {"already above", -15}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Standing seen = raise_from(c.start);
    EXPECT_LE(seen.after, seen.before);
    EXPECT_EQ(seen.raised, seen.after < 0);
    if (seen.before <= -10) {
      EXPECT_EQ(seen.after, seen.before);  // a thread above the sound level keeps its place
    }
  }
  // With the privilege to raise (root, CAP_SYS_NICE or a wide RLIMIT_NICE), an ordinary thread
  // lands exactly at the sound threads' level; only the calling thread moves.
  const auto self = static_cast<id_t>(gettid());
  const int mine = getpriority(PRIO_PROCESS, self);
  const Standing ordinary = raise_from(0);
  if (ordinary.raised) {
    EXPECT_EQ(ordinary.after, -10);
  }
  EXPECT_EQ(getpriority(PRIO_PROCESS, self), mine);
}

}  // namespace thread_test
}  // namespace vantor::platform
