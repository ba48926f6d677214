#include <ctime>

#include "platform/local_time.h"

namespace vantor::platform {

std::optional<std::int64_t> utc_offset_at(std::int64_t unix_seconds) {
  // localtime_r reads the zone setting only once per process; tzset reads it again, so a zone
  // changed while the launcher runs shows at once (the zone file is parsed again only when it
  // changed).
  tzset();
  const auto t = static_cast<std::time_t>(unix_seconds);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return std::nullopt;
  return static_cast<std::int64_t>(local.tm_gmtoff);
}

}  // namespace vantor::platform
