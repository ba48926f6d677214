#include "base/service_fields.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "base/json.h"
#include "base/unicode.h"
#include "base/utf8.h"

namespace vantor {

std::string clean_server_text(std::string_view text, std::size_t max_chars) {
  // Direction controls are tidied before the cut, so that the controls the service let through
  // can't take the room of the letters; reading stops a little past the cut once the letters
  // alone fill it (what follows can only be cut off).
  std::string kept;
  kept.reserve(std::min(text.size(), max_chars * 4));
  std::size_t letters = 0;
  for (std::size_t pos = 0; pos < text.size() && letters < max_chars + 2;) {
    const char32_t c = decode_utf8(text, pos);
    if (is_control_char(c) && c != '\n') continue;
    append_utf8(kept, c);
    letters += is_direction_control(c) ? 0 : 1;
  }
  kept = tidy_direction_controls(kept);
  if (const std::string_view cut = first_chars(kept, max_chars); cut.size() < kept.size()) {
    kept = tidy_direction_controls(cut);  // openers whose closers were cut off go too
  }
  return std::string(trim_unicode_space(kept));
}

namespace {

std::int64_t i64_from_text(std::string_view text) {
  text = trim_unicode_space(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
  }
  // Read the magnitude as unsigned so that the most negative value parses too.
  std::uint64_t magnitude = 0;
  const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (err != std::errc() || end != text.data() + text.size()) return 0;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    if (magnitude > kMax + 1) return 0;
    return magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
  }
  return magnitude > kMax ? 0 : static_cast<std::int64_t>(magnitude);
}

std::int64_t i64_from_float(double value) {
  if (!std::isfinite(value)) return 0;
  return static_cast<std::int64_t>(std::trunc(std::clamp(value, -9e18, 9e18)));
}

}  // namespace

const json::Value* find_field(const json::Value& value, std::string_view field) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(field);
  return it == value.end() ? nullptr : &*it;
}

std::string json_text_field(const json::Value& value, std::string_view field, std::size_t max_chars) {
  const json::Value* v = find_field(value, field);
  if (v == nullptr) return {};
  if (v->is_string()) return clean_server_text(v->get_ref<const std::string&>(), max_chars);
  if (v->is_number()) return json::dump_compact(*v);
  return {};
}

std::int64_t read_i64_value(const json::Value& value) {
  if (value.is_string()) return i64_from_text(value.get_ref<const std::string&>());
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(u);
    return i64_from_float(static_cast<double>(u));
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) return i64_from_float(value.get<double>());
  return 0;
}

std::int64_t read_i64_field(const json::Value& value, std::string_view field) {
  const json::Value* v = find_field(value, field);
  return v == nullptr ? 0 : read_i64_value(*v);
}

}  // namespace vantor
