#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/thread.h"

namespace vantor::platform {

namespace {

// SDL's audio threads ask for -10 or -20 (time-critical); the threads that feed them and carry
// speech over the network go at its "high" level, under the device callbacks.
constexpr int kSoundNice = -10;

}  // namespace

void set_current_thread_name(std::string_view name) {
  // The kernel's limit is 16 bytes with the terminating NUL.
  const std::string cut(name.substr(0, 15));
  (void)pthread_setname_np(pthread_self(), cut.c_str());
}

bool raise_current_thread_for_sound() {
  // On Linux a nice value belongs to the thread (its task id), not to the whole process.
  const auto self = static_cast<id_t>(gettid());
  errno = 0;
  const int before = getpriority(PRIO_PROCESS, self);
  if (before == -1 && errno != 0) {
    return false;
  }
  if (before <= kSoundNice) {
    return before < 0;
  }
  if (setpriority(PRIO_PROCESS, self, kSoundNice) == 0) {
    return true;
  }
  // Without the privilege, RLIMIT_NICE may still allow part of the way: its soft limit r lets a
  // thread go down to 20 - r.
  rlimit limit{};
  if (getrlimit(RLIMIT_NICE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return false;
  }
  const int floor = 20 - static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 40));
  const int wanted = std::max(kSoundNice, floor);
  if (wanted >= before || setpriority(PRIO_PROCESS, self, wanted) != 0) {
    return false;
  }
  return wanted < 0;
}

}  // namespace vantor::platform
