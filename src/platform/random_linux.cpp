/*
 * Fills the buffer with getrandom in a loop, since one call may return fewer bytes than asked or
 * be interrupted; any other failure returns the system's error code.
 */
#include <sys/random.h>

#include <cerrno>

#include "platform/last_error.h"
#include "platform/random.h"

namespace vantor::platform {

std::expected<void, std::error_code> system_random(std::span<std::byte> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t got = ::getrandom(out.data() + filled, out.size() - filled, 0);
    if (got < 0) {
      // An interrupted call is retried with the same remaining range.
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    filled += static_cast<std::size_t>(got);
  }
  return {};
}

}  // namespace vantor::platform
