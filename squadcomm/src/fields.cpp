#include "fields.h"

#include <cmath>
#include <limits>

#include "base/service_fields.h"

namespace squadcomm {

std::string clip_text(std::string_view text, std::size_t max_chars) {
  // The service-text cleaner keeps line feeds; here they go too, before the count.
  if (text.find('\n') == std::string_view::npos) return vantor::clean_server_text(text, max_chars);
  std::string single_line;
  single_line.reserve(text.size());
  for (char c : text) {
    if (c != '\n') single_line += c;
  }
  return vantor::clean_server_text(single_line, max_chars);
}

std::int64_t json_i64_field(const vantor::json::Value& value, std::string_view key) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  if (!value.is_object()) return 0;
  const auto it = value.find(key);
  if (it == value.end()) return 0;
  if (it->is_number_unsigned()) {
    const auto u = it->get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(u);
  }
  if (it->is_number_float()) {
    const double d = it->get<double>();
    if (!std::isfinite(d) || std::trunc(d) != d) return 0;
    // 2^63 is the first double beyond the range; every whole double below it converts exactly.
    if (d >= 9223372036854775808.0) return kMax;
    if (d < -9223372036854775808.0) return kMin;
    return static_cast<std::int64_t>(d);
  }
  // Integers in range and decimal texts follow the launcher's one lenient rule.
  return vantor::read_i64_field(value, key);
}

}  // namespace squadcomm
