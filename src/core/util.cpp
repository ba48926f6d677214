/*
 * Implements the shared helpers declared in core/util.h. One hand-written UTF-8 decoder serves the
 * space trimming, the validity checks, the address check and the service-text cleaner, so all of
 * them turn malformed bytes into U+FFFD in the same way. The atomic file write serializes writers
 * of one target path through a process-wide table of per-path mutexes, and a path's entry exists
 * only while a write to it is in progress. Version parsing, the player's texts and the JSON field
 * readers fall back to 0, "?" or an empty text instead of failing. Only hmac_sha256 stops the
 * process, on an OpenSSL failure.
 */
#include "core/util.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>

#include "core/clock.h"
#include "platform/system.h"

namespace vantor {

// ---- Unicode -------------------------------------------------------------------------------

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Expects pos < text.size(), since text[pos] is read unchecked; every caller in this file loops
// while that holds. Example: "\xC3\xA9" gives cp 0x03 from the lead byte, then (0x03 << 6) | 0x29
// = 0xE9, and pos advances by 2.
char32_t decode_utf8(std::string_view text, std::size_t& pos) {
  constexpr char32_t kReplacement = 0xFFFD;
  const auto b0 = static_cast<unsigned char>(text[pos]);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  // Lead byte: the sequence length and the allowed range of the second byte (which rules out
  // overlong forms, surrogates and values above U+10FFFF).
  int length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  char32_t cp = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    cp = b0 & 0x0F;
    // E0 and ED narrow only the second byte's range; from the third byte on, the plain 80..BF
    // range applies again.
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    ++pos;
    return kReplacement;
  }
  std::size_t i = pos + 1;
  for (int k = 1; k < length; ++k) {
    // On a cut-off or bad continuation byte, pos stops at that byte without consuming it, so it
    // starts the next decode. Example: "\xC3A" gives U+FFFD after one byte, and then 'A'.
    if (i >= text.size()) {
      pos = i;
      return kReplacement;
    }
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < low || b > high) {
      pos = i;
      return kReplacement;
    }
    // The narrowed range applies only to the first continuation byte.
    low = 0x80;
    high = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
    ++i;
  }
  pos = i;
  return cp;
}

// Encodes by value range without checking the value. Example: 0xE9 gives C3 A9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    // A literal U+FFFD in the input also decodes to 0xFFFD. Comparing its bytes with EF BF BD
    // keeps that case valid while still catching real replacements.
    if (decode_utf8(text, pos) == 0xFFFD && text.substr(start, pos - start) != "\xEF\xBF\xBD") return false;
  }
  return true;
}

std::string to_valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = decode_utf8(text, pos);
    // A replacement consumed only the bytes up to the bad one, so each malformed stretch costs
    // exactly one U+FFFD per decode step.
    if (c == 0xFFFD) {
      append_utf8(out, c);
    } else {
      // Valid characters are copied as their original bytes rather than re-encoded.
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!is_unicode_space(decode_utf8(text, next))) break;
    begin = next;
  }
  // Walk forward remembering where the last non-space character ended: decoding backwards
  // through malformed bytes is not worth its complexity here.
  std::size_t end = begin;
  for (std::size_t pos = begin; pos < text.size();) {
    const char32_t c = decode_utf8(text, pos);
    if (!is_unicode_space(c)) end = pos;
  }
  return text.substr(begin, end - begin);
}

// ---- ASCII ---------------------------------------------------------------------------------

namespace {

constexpr char lower_ascii_letter(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower_ascii_letter(c);
  return out;
}

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  // std::ranges::equal returns false for texts of different lengths before it compares any byte.
  return std::ranges::equal(a, b, [](char x, char y) { return lower_ascii_letter(x) == lower_ascii_letter(y); });
}

bool ends_with_ascii_nocase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && equals_ascii_nocase(text.substr(text.size() - suffix.size()), suffix);
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  // Searching resumes after the replaced match, so matches never overlap. Example: "aaa" with "aa"
  // replaced by "b" gives "ba".
  for (std::size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, pos)) {
    out.append(text.substr(pos, at - pos));
    out.append(to);
    pos = at + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

// ---- Addresses -----------------------------------------------------------------------------

std::expected<void, std::string> check_https_address(std::string_view address, LoopbackHttp loopback) {
  // The limit counts bytes, not characters.
  if (address.size() > 2048) return std::unexpected("too long");
  for (std::size_t pos = 0; pos < address.size();) {
    const char32_t c = decode_utf8(address, pos);
    // The whole address is scanned, so a space or control character after the host is refused as
    // well.
    if (is_unicode_space(c) || is_control_char(c)) return std::unexpected("contains spaces or control characters");
  }
  const std::size_t sep = address.find("://");
  if (sep == std::string_view::npos) return std::unexpected("not an https:// address");
  const std::string_view scheme = address.substr(0, sep);
  std::string_view authority = address.substr(sep + 3);
  // The authority ends at the first '/', '?' or '#'. A '@' anywhere in it is refused, so user
  // information is never accepted.
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (authority.find_first_of("@\\") != std::string_view::npos) return std::unexpected("odd host");

  std::string_view host;
  if (authority.starts_with('[')) {
    host = authority.substr(1);
    host = host.substr(0, host.find(']'));
  } else {
    host = authority.substr(0, authority.rfind(':'));
  }
  if (authority.empty() || host.empty()) return std::unexpected("no host");

  if (equals_ascii_nocase(scheme, "http")) {
    // The comparison is exact, so "LOCALHOST" is not treated as a loopback host.
    const bool loopback_host = host == "localhost" || host == "127.0.0.1" || host == "::1";
    if (loopback == LoopbackHttp::Allowed && loopback_host) return {};
    return std::unexpected("plain http is refused; only https");
  }
  if (!equals_ascii_nocase(scheme, "https")) return std::unexpected("not an https:// address");
  return {};
}

// ---- Files ---------------------------------------------------------------------------------

namespace {

// One mutex per target path that is being written, so that two threads saving the same file
// never share "{name}.tmp{pid}". Entries live only while someone writes.
class TargetLocks {
 public:
  class Guard {
   public:
    // The users count is raised under the table lock before this guard waits on the path's mutex.
    // Without that, another guard's destructor could erase the slot while this one still waits for
    // it.
    Guard(TargetLocks& owner, std::string key) : owner_(owner), key_(std::move(key)) {
      std::mutex* m = nullptr;
      {
        std::lock_guard lock(owner_.mutex_);
        Slot& slot = owner_.slots_[key_];
        ++slot.users;
        m = &slot.mutex;
      }
      // The path's mutex is taken outside the table lock, so writers to other paths can still
      // register while this one waits.
      m->lock();
      held_ = m;
    }
    // The path's mutex is released before the slot is erased. The last user removes the entry,
    // which keeps the table limited to paths being written.
    ~Guard() {
      held_->unlock();
      std::lock_guard lock(owner_.mutex_);
      auto it = owner_.slots_.find(key_);
      if (--it->second.users == 0) owner_.slots_.erase(it);
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    TargetLocks& owner_;
    std::string key_;
    std::mutex* held_ = nullptr;
  };

 private:
  struct Slot {
    std::mutex mutex;
    int users = 0;
  };
  std::mutex mutex_;
  std::map<std::string, Slot> slots_;  // node-based: a slot's address is stable
};

TargetLocks& target_locks() {
  static TargetLocks locks;
  return locks;
}

// Equal spellings of one file share one lock: "b/../a.json" and "a.json" normalize to the same
// absolute path. When absolute() fails, the path is used as given.
std::string target_key(const std::filesystem::path& target) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(target, ec);
  if (ec) absolute = target;
  return absolute.lexically_normal().string();
}

}  // namespace

std::expected<void, std::error_code> write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                                           FileAccess access) {
  std::error_code ec;
  if (const auto parent = target.parent_path(); !parent.empty()) {
    std::filesystem::create_directories(parent, ec);
    if (ec) return std::unexpected(ec);
  }
  // The lock is taken after the folders exist and is held until the rename finishes, so the shared
  // temporary name is never used by two threads at once.
  TargetLocks::Guard guard(target_locks(), target_key(target));

  auto temp = target;
  temp += ".tmp" + std::to_string(platform::current_process_id());
  // A leftover of an earlier process with this id goes (a link itself, never what it leads
  // to); the write then creates the file anew and refuses whatever appears there meanwhile.
  std::filesystem::remove(temp, ec);
  if (auto written = platform::write_whole_file_synced(temp, bytes, access); !written) {
    return std::unexpected(written.error());
  }
  // std::filesystem::rename replaces an existing target. A failure removes the temporary file,
  // while a failed write above leaves it in place.
  std::filesystem::rename(temp, target, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return std::unexpected(ec);
  }
  return {};
}

// ---- Versions ------------------------------------------------------------------------------

namespace {

// Only an optional '+' and digits count. "3a", "" and values above 2^64-1 all give 0.
std::uint64_t version_part(std::string_view part) {
  part = trim_unicode_space(part);
  if (part.starts_with('+')) part.remove_prefix(1);
  if (part.empty()) return 0;
  for (char c : part) {
    if (c < '0' || c > '9') return 0;
  }
  std::uint64_t value = 0;
  const auto [end, err] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (err != std::errc() || end != part.data() + part.size()) return 0;
  return value;
}

}  // namespace

std::vector<std::uint64_t> parse_version(std::string_view text) {
  text = trim_unicode_space(text);
  while (text.starts_with('v')) text.remove_prefix(1);
  // "v1.2.3-beta+5" becomes "1.2.3". An empty or text-only version gives the single part [0].
  text = text.substr(0, text.find_first_of("-+"));
  std::vector<std::uint64_t> parts;
  // Anything after the eighth part is ignored.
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
  // Missing parts count as 0. Example: "1.10" against "1.9" compares [1,10] with [1,9] and returns
  // greater.
  for (std::size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
    const std::uint64_t p = i < x.size() ? x[i] : 0;
    const std::uint64_t q = i < y.size() ? y[i] : 0;
    if (p != q) return p <=> q;
  }
  return std::strong_ordering::equal;
}

// ---- The player's texts --------------------------------------------------------------------

std::string age_text(std::int64_t event_unix, std::int64_t now_unix) {
  // Saturating, so that absurd stamps from the service can't overflow.
  std::int64_t age = 0;
  // With saturation, an overflowing difference still lands in the right branch below.
  if (__builtin_sub_overflow(now_unix, event_unix, &age)) {
    age = now_unix > event_unix ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  // A negative age, which is an event in the future, also gives "Just now". Examples: 7200 gives
  // "2 h ago", 90000 gives "Yesterday" and 172800 gives "2 days ago".
  if (age < 60) return "Just now";
  if (age < 3600) return std::to_string(age / 60) + " min ago";
  if (age < 86400) return std::to_string(age / 3600) + " h ago";
  if (age < 172800) return "Yesterday";
  return std::to_string(age / 86400) + " days ago";
}

CivilDate civil_date(std::int64_t unix_seconds) {
  // Days since 1970 with floor division, then the civil-from-days algorithm over 400-year eras.
  std::int64_t days = unix_seconds / 86400;
  // Division truncates toward zero, so negative times step back one day. Example: -1 gives days
  // -1, which is 31 Dec 1969.
  if (unix_seconds % 86400 < 0) --days;
  // Worked example for 0: z = 719468, era = 4, doe = 135080, yoe = 369, doy = 306, mp = 10, day =
  // 1, month = 1, year = 369 + 1600 + 1 = 1970.
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return {.year = year, .month = month, .day = day};
}

std::string date_text(std::int64_t unix_seconds) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const CivilDate d = civil_date(unix_seconds);
  // civil_date always yields a month from 1 to 12, which keeps the index in range.
  return std::to_string(d.day) + " " + kMonths[d.month - 1] + " " + std::to_string(d.year);
}

namespace {

// Fixed decimals, rounded to nearest with ties to even, independent of the C locale.
std::string fixed_text(double value, int decimals) {
  char buf[64];
  // The call fails only when the text would not fit the buffer, and then the text is "?".
  const auto [end, err] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (err != std::errc()) return "?";
  return std::string(buf, end);
}

}  // namespace

std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kKiB = 1024;
  constexpr std::uint64_t kMiB = kKiB * 1024;
  constexpr std::uint64_t kGiB = kMiB * 1024;
  const auto b = static_cast<double>(bytes);
  // Ties round to even. Example: 1536 bytes is 1.5 KiB and gives "2 KB", while 1572864 gives "1.5
  // MB".
  if (bytes < kKiB) return std::to_string(bytes) + " B";
  if (bytes < kMiB) return fixed_text(b / kKiB, 0) + " KB";
  if (bytes < 10 * kMiB) return fixed_text(b / kMiB, 1) + " MB";
  if (bytes < kGiB) return fixed_text(b / kMiB, 0) + " MB";
  if (bytes < 100 * kGiB) return fixed_text(b / kGiB, 2) + " GB";
  return fixed_text(b / kGiB, 0) + " GB";
}

std::string minutes_seconds_text(std::uint64_t seconds) {
  const std::uint64_t rest = seconds % 60;
  // Minutes are not wrapped into hours: 3600 gives "60:00".
  return std::to_string(seconds / 60) + (rest < 10 ? ":0" : ":") + std::to_string(rest);
}

std::string duration_text(std::uint64_t seconds) {
  if (seconds < 60) return std::to_string(seconds) + " s";
  if (seconds < 3600) return std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) + " s";
  // From one hour on, the seconds are dropped.
  return std::to_string(seconds / 3600) + " h " + std::to_string(seconds % 3600 / 60) + " min";
}

std::string grouped_number_text(std::uint64_t number) {
  const std::string digits = std::to_string(number);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before every digit that leaves a multiple of three digits after it. Example:
    // 1234567 gets commas at indexes 1 and 4, giving "1,234,567".
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

std::int64_t now_unix_seconds() {
  return system_clock().unix_seconds();
}

// ---- Texts and fields from the service -----------------------------------------------------

std::string clean_server_text(std::string_view text, std::size_t max_chars) {
  std::string kept;
  // The reservation assumes at most four bytes per kept character.
  kept.reserve(std::min(text.size(), max_chars * 4));
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size() && count < max_chars;) {
    const char32_t c = decode_utf8(text, pos);
    // Dropped characters do not count toward max_chars. Each U+FFFD produced from bad bytes does
    // count.
    if (is_control_char(c) && c != '\n') continue;
    append_utf8(kept, c);
    ++count;
  }
  // Trimming happens after the cut, so the result can be shorter than max_chars even when the
  // input was longer.
  return std::string(trim_unicode_space(kept));
}

namespace {

// Null both for a value that is not an object and for a missing field.
const json::Value* object_field(const json::Value& value, std::string_view field) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(field);
  return it == value.end() ? nullptr : &*it;
}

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
  // Clamping to ±9e18, which is below the int64 limit, keeps the cast defined. NaN and infinities
  // give 0.
  return static_cast<std::int64_t>(std::trunc(std::clamp(value, -9e18, 9e18)));
}

}  // namespace

std::string json_text_field(const json::Value& value, std::string_view field, std::size_t max_chars) {
  const json::Value* v = object_field(value, field);
  if (v == nullptr) return {};
  if (v->is_string()) return clean_server_text(v->get_ref<const std::string&>(), max_chars);
  // Numbers are written in their compact JSON form and are not shortened by max_chars.
  if (v->is_number()) return json::dump_compact(*v);
  return {};
}

std::int64_t read_i64_value(const json::Value& value) {
  if (value.is_string()) return i64_from_text(value.get_ref<const std::string&>());
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(u);
    // Example: 18446744073709551615 becomes a double, is clamped and gives 9000000000000000000.
    return i64_from_float(static_cast<double>(u));
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) return i64_from_float(value.get<double>());
  return 0;
}

std::int64_t read_i64_field(const json::Value& value, std::string_view field) {
  const json::Value* v = object_field(value, field);
  return v == nullptr ? 0 : read_i64_value(*v);
}

// ---- Bytes ---------------------------------------------------------------------------------

std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    // High nibble first: 0xAB gives "ab".
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

std::string to_hex(std::string_view bytes) {
  return to_hex(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<std::vector<std::uint8_t>> parse_hex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<std::uint8_t> out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = digit(hex[i]);
    const int low = digit(hex[i + 1]);
    // Any character that is not a hex digit refuses the whole text. "0G" gives nothing, and an
    // empty text gives an empty vector.
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return out;
}

Sha256Digest hmac_sha256(std::string_view key, std::string_view message) {
  Sha256Digest out{};
  unsigned int length = 0;
  // HMAC writes the digest into out, sets its length and returns a non-null pointer on success.
  // The key size is passed as an int.
  const unsigned char* ok =
      HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(message.data()), message.size(), out.data(), &length);
  // Only an allocation failure inside OpenSSL can make this fail.
  if (ok == nullptr || length != out.size()) std::abort();
  return out;
}

}  // namespace vantor
