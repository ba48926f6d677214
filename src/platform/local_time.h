#pragma once

// The system's time zone.

#include <cstdint>
#include <optional>

namespace vantor::platform {

// The offset of the local wall clock from UTC at `unix_seconds`, in seconds (positive east of
// Greenwich), under the system's time-zone setting as it stands now with its daylight-saving
// rules: the TZ variable when set, else the system's zone. Nothing when the system can't
// convert that moment.
[[nodiscard]] std::optional<std::int64_t> utc_offset_at(std::int64_t unix_seconds);

}  // namespace vantor::platform
