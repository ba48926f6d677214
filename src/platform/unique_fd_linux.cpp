/*
 * Closes the held descriptor with POSIX close, then marks it empty.
 */
#include <unistd.h>

#include "platform/unique_fd.h"

namespace vantor::platform {

void UniqueFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace vantor::platform
