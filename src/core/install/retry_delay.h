#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

namespace vantor {

// The wait before try n + 2 of a failing network step, n counting the waits made so far:
// the n-th delay of the list, the last one for ever after, 5 s when the list is empty.
[[nodiscard]] std::chrono::milliseconds retry_delay(const std::vector<std::chrono::milliseconds>& delays,
                                                    std::uint64_t n);

}  // namespace vantor
