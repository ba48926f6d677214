#include <pthread.h>

#include <string>

#include "platform/thread.h"

namespace vantor::platform {

void set_current_thread_name(std::string_view name) {
  // The kernel's limit is 16 bytes with the terminating NUL.
  const std::string cut(name.substr(0, 15));
  (void)pthread_setname_np(pthread_self(), cut.c_str());
}

}  // namespace vantor::platform
