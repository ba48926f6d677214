/*
 * Reads a version text into numeric parts and compares two texts part by part; both steps turn
 * anything malformed into zeros rather than failing.
 */
#include "base/versions.h"

#include <algorithm>
#include <charconv>

#include "base/utf8.h"

namespace vantor {

namespace {

std::uint64_t version_part(std::string_view part) {
  part = trim_unicode_space(part);
  if (part.starts_with('+')) part.remove_prefix(1);
  if (part.empty()) return 0;
  // Checking the digits first makes "3a" count as 0 rather than as 3, which from_chars would read
  // from its prefix.
  for (char c : part) {
    if (c < '0' || c > '9') return 0;
  }
  std::uint64_t value = 0;
  const auto [end, err] = std::from_chars(part.data(), part.data() + part.size(), value);
  // A number too big for 64 bits also counts as 0.
  if (err != std::errc() || end != part.data() + part.size()) return 0;
  return value;
}

}  // namespace

std::vector<std::uint64_t> parse_version(std::string_view text) {
  text = trim_unicode_space(text);
  while (text.starts_with('v')) text.remove_prefix(1);
  // Example: "v1.2.3-beta" trims to "1.2.3"; the loop then gives [1, 2, 3], and "1..2" gives [1,
  // 0, 2].
  text = text.substr(0, text.find_first_of("-+"));
  std::vector<std::uint64_t> parts;
  // Anything after the eighth part is dropped.
  while (parts.size() < 8) {
    const std::size_t dot = text.find('.');
    parts.push_back(version_part(text.substr(0, dot)));
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return parts;
}

std::strong_ordering compare_versions(std::string_view a, std::string_view b) {
  const auto x = parse_version(a);
  const auto y = parse_version(b);
  // Example: 1.10 against 1.9 meets 10 against 9 at the second part and is greater.
  for (std::size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
    const std::uint64_t p = i < x.size() ? x[i] : 0;
    const std::uint64_t q = i < y.size() ? y[i] : 0;
    if (p != q) return p <=> q;
  }
  return std::strong_ordering::equal;
}

}  // namespace vantor
