#pragma once

#include <cstdint>
#include <limits>

namespace vantor {

// a + b, held at the largest value instead of wrapping round: sizes come from the file list
// and the install state, which nothing bounds.
inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  return a > kMax - b ? kMax : a + b;
}

}  // namespace vantor
