/*
 * Picks the wait before a retry from the delay list by the count of earlier waits.
 */
#include "core/install/retry_delay.h"

#include <algorithm>

namespace vantor {

std::chrono::milliseconds retry_delay(const std::vector<std::chrono::milliseconds>& delays, std::uint64_t n) {
  if (delays.empty()) return std::chrono::seconds(5);
  // An `n` past the end takes the last delay.
  return delays[static_cast<std::size_t>(std::min<std::uint64_t>(n, delays.size() - 1))];
}

}  // namespace vantor
