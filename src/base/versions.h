#pragma once

// Version texts, read and compared part by part. They never log; any thread may call them.

#include <compare>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vantor {

// "v1.2.3-beta" -> [1, 2, 3]: white space and leading lower-case 'v's removed, cut at '-' or
// '+', split at '.', at most 8 parts; a part that isn't a number counts as 0.
[[nodiscard]] std::vector<std::uint64_t> parse_version(std::string_view text);

// Compares part by part, a missing part counting as 0 (so 1.2 == 1.2.0, 1.10 > 1.9).
[[nodiscard]] std::strong_ordering compare_versions(std::string_view a, std::string_view b);

}  // namespace vantor
