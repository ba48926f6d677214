#include "base/log.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "base/player_texts.h"
#include "base/server_words.h"
#include "base/utf8.h"
#include "platform/device_facts.h"

namespace vantor {

std::string_view level_name(LogLevel level) {
  switch (level) {
    case LogLevel::Info:
      return "INFO";
    case LogLevel::Warn:
      return "WARN";
    case LogLevel::Error:
      return "ERROR";
  }
  return "INFO";
}

// ---- Redaction -----------------------------------------------------------------------------

namespace {

// Every occurrence of every value, found in the text as given, as [begin, end) byte ranges.
// Searching the original text (not one already redacted by an earlier value) matters when
// secrets overlap: a six-digit code inside a longer token must not leave the token's other
// bytes in the clear, whichever of the two was listed first.
using Range = std::pair<std::size_t, std::size_t>;

std::string_view value_text(const std::string& value) {
  return value;
}
std::string_view value_text(const SecretText& value) {
  return value.text();
}

template <typename Values>
std::vector<Range> occurrences(std::string_view text, const Values& values) {
  std::vector<Range> found;
  for (const auto& entry : values) {
    const std::string_view value = value_text(entry);
    for (std::size_t i = text.find(value); i != std::string_view::npos; i = text.find(value, i + 1)) {
      found.emplace_back(i, i + value.size());
    }
  }
  return found;
}

// The machine's own identifiers, read once. The device report sends them only hashed, and a
// library's error text (a failed start of the session bus) names them raw; the log travels with
// bug reports. Never destroyed: threads that outlive main (a game's output readers) still log.
const std::vector<std::string>& machine_ids() {
  static const auto* const ids = [] {
    std::vector<std::string> found = platform::machine_ids();
    std::erase_if(found, [](const std::string& id) { return id.size() < SecretList::kMinLength; });
    return new std::vector<std::string>(std::move(found));
  }();
  return *ids;
}

// One marker for each run of overlapping ranges; ranges that only touch keep a marker each.
std::string replace_ranges(std::string_view text, std::vector<Range> ranges) {
  std::sort(ranges.begin(), ranges.end());
  std::string out;
  std::size_t pos = 0;
  for (std::size_t r = 0; r < ranges.size();) {
    auto [begin, end] = ranges[r];
    for (++r; r < ranges.size() && ranges[r].first < end; ++r) end = std::max(end, ranges[r].second);
    out.append(text.substr(pos, begin - pos));
    out.append(kRedacted);
    pos = end;
  }
  out.append(text.substr(pos));
  return out;
}

// "Bearer xyz": the token runs to the next white space, quote, apostrophe or comma.
std::string redact_bearer(std::string_view text, std::string_view prefix) {
  std::string out;
  std::size_t pos = 0;
  for (std::size_t i = text.find(prefix); i != std::string_view::npos; i = text.find(prefix, pos)) {
    const std::size_t start = i + prefix.size();
    std::size_t end = start;
    while (end < text.size()) {
      std::size_t next = end;
      const char32_t c = decode_utf8(text, next);
      if (is_unicode_space(c) || c == '"' || c == '\'' || c == ',') break;
      end = next;
    }
    out.append(text.substr(pos, start - pos));
    const std::string_view token = text.substr(start, end - start);
    out.append(!token.empty() && !token.starts_with(kRedacted) ? kRedacted : token);
    pos = end;
  }
  out.append(text.substr(pos));
  return out;
}

// Values that are kept even under a secret name: nothing, flags, null, short numbers (such as
// a lifetime in seconds) and what is already redacted.
bool harmless_value(std::string_view value) {
  if (value.empty() || value == "true" || value == "false" || value == "null" || value == kRedacted) return true;
  return value.size() <= 5 && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// `name` (any ASCII case) after a non-alphanumeric character, then an optional quote, spaces and
// ':' or '=': the value that follows is replaced. Two kinds of text hold such a name without
// being a field, and keep what follows it, so that a failure's reason stays readable: the last
// word of a request path ("POST /v1/voice/servers/100/token: no_relay (409)"), and a sentence
// that goes on after a colon with words the launcher knows from the service or a relay ("the
// voice token: http_502 (502)", "the relay refused this token: token expired"). Anything else
// there is masked however much it looks like a code: the service's and the relays' words reach
// a line only through `server_words_for_log`, which leaves the marker for unknown ones. A
// password's value is never taken for such words: people choose passwords, and may choose those.
std::string redact_field(std::string_view text, std::string_view name) {
  const std::string lower = ascii_lower(text);
  const std::size_t n = text.size();
  std::string out;
  std::size_t pos = 0;
  for (std::size_t i = lower.find(name); i != std::string::npos; i = lower.find(name, pos)) {
    out.append(text.substr(pos, i - pos));
    pos = i + name.size();
    if (i > 0 && (is_ascii_alnum(text[i - 1]) || text[i - 1] == '/')) {
      out.append(text.substr(i, name.size()));
      continue;
    }
    std::size_t j = pos;
    const bool quoted = j < n && text[j] == '"';
    if (quoted) ++j;
    while (j < n && text[j] == ' ') ++j;
    if (j >= n || (text[j] != ':' && text[j] != '=')) {
      out.append(text.substr(i, name.size()));
      continue;
    }
    std::size_t start = j + 1;
    while (start < n && text[start] == ' ') ++start;
    std::size_t end = 0;
    if (start < n && text[start] == '"') {
      ++start;
      end = std::min(text.find('"', start), n);
    } else {
      end = std::min(text.find_first_of("\n \"&,}", start), n);
    }
    const bool in_sentence = i > 0 && text[i - 1] == ' ' && !quoted && text[j] == ':' && name != "password";
    if (const std::size_t known = in_sentence ? known_server_words_at(text.substr(start)) : 0; known > 0) {
      out.append(text.substr(i, start + known - i));
      pos = start + known;
      continue;
    }
    const std::string_view value = text.substr(start, end - start);
    out.append(text.substr(i, start - i));
    out.append(harmless_value(value) ? value : kRedacted);
    pos = end;
  }
  out.append(text.substr(pos));
  return out;
}

// JWT-like runs: "eyJ" followed by base64url and dots, at least 20 long with two dots.
std::string redact_jwt_like(std::string_view text) {
  constexpr std::string_view kStart = "eyJ";
  std::string out;
  std::size_t pos = 0;
  for (std::size_t i = text.find(kStart); i != std::string_view::npos; i = text.find(kStart, pos)) {
    std::size_t end = i;
    while (end < text.size() &&
           (is_ascii_alnum(text[end]) || text[end] == '-' || text[end] == '.' || text[end] == '_')) {
      ++end;
    }
    const std::string_view run = text.substr(i, end - i);
    out.append(text.substr(pos, i - pos));
    out.append(run.size() >= 20 && std::count(run.begin(), run.end(), '.') >= 2 ? kRedacted : run);
    pos = end;
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace

std::string redact_patterns(std::string_view text) {
  std::string out = redact_bearer(text, "Bearer ");
  out = redact_bearer(out, "bearer ");
  static constexpr std::array<std::string_view, 7> kSecretNames = {"password", "refresh", "access",       "token",
                                                                   "key",      "secret",  "authorization"};
  for (std::string_view name : kSecretNames) out = redact_field(out, name);
  return redact_jwt_like(out);
}

void SecretList::add(std::string_view value) {
  const std::string_view trimmed = trim_unicode_space(value);
  if (trimmed.size() < kMinLength) return;
  std::lock_guard lock(mutex_);
  if (std::any_of(values_.begin(), values_.end(), [&](const SecretText& listed) { return listed.text() == trimmed; })) {
    return;
  }
  if (values_.size() >= max_values_) values_.pop_front();
  values_.emplace_back(trimmed);
}

void SecretList::collect(std::string_view text, std::vector<Range>& ranges) const {
  std::lock_guard lock(mutex_);
  std::vector<Range> found = occurrences(text, values_);
  ranges.insert(ranges.end(), found.begin(), found.end());
}

std::string SecretList::redact(std::string_view text, const SecretList* more) const {
  std::vector<Range> ranges = occurrences(text, machine_ids());
  collect(text, ranges);
  if (more != nullptr) more->collect(text, ranges);
  return redact_patterns(replace_ranges(text, std::move(ranges)));
}

// ---- Lines and files -----------------------------------------------------------------------

std::string format_log_line(std::int64_t unix_seconds, LogLevel level, std::string_view message) {
  std::int64_t in_day = unix_seconds % 86400;
  if (in_day < 0) in_day += 86400;
  char clock[16];
  std::snprintf(clock, sizeof clock, "%02d:%02d:%02dZ", static_cast<int>(in_day / 3600),
                static_cast<int>(in_day / 60 % 60), static_cast<int>(in_day % 60));

  std::string line = date_text(unix_seconds);
  line.push_back(' ');
  line.append(clock);
  line.push_back(' ');
  line.append(level_name(level));
  line.push_back(' ');
  for (char c : message) {
    if (c == '\n') {
      line.append(" \u23CE ");
    } else {
      line.push_back(c);
    }
  }
  line.push_back('\n');
  return line;
}

std::string read_file_tail(const std::filesystem::path& path, std::size_t max_bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::error_code ec;
  std::uint64_t size = std::filesystem::file_size(path, ec);
  if (ec) size = 0;
  const std::uint64_t start = size > max_bytes ? size - max_bytes : 0;
  if (!in.seekg(static_cast<std::streamoff>(start))) return {};
  std::string bytes(static_cast<std::size_t>(std::min<std::uint64_t>(size - start, max_bytes)), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  if (start > 0) {
    const std::size_t first_break = bytes.find('\n');
    if (first_break == std::string::npos) return {};
    bytes.erase(0, first_break + 1);
  }
  return to_valid_utf8(bytes);
}

// ---- Log -----------------------------------------------------------------------------------

Log::Log(const SecretList& secrets, const Clock& clock, std::FILE* echo_stream)
    : secrets_(secrets), clock_(clock), echo_stream_(echo_stream) {}
Log::Log(const SecretList& secrets, const SecretList& short_lived, const Clock& clock, std::FILE* echo_stream)
    : secrets_(secrets), short_lived_(&short_lived), clock_(clock), echo_stream_(echo_stream) {}

void Log::open_file(const std::filesystem::path& path, LogEcho echo) {
  std::lock_guard lock(mutex_);
  // Other users have no business reading the log; a folder that can't be made so is found out
  // by the open below or was refused at start.
  (void)platform::make_private_folder(path.parent_path());
  file_.close();
  bytes_ = 0;
  if (auto opened = platform::AppendFile::open(path)) {
    file_ = std::move(*opened);
    bytes_ = file_.size().value_or(0);
  }
  path_ = path;
  echo_ = echo == LogEcho::ToStderr;
}

void Log::write(LogLevel level, std::string_view message) {
  const std::string line = format_log_line(clock_.unix_seconds(), level, secrets_.redact(message, short_lived_));

  std::lock_guard lock(mutex_);
  if (echo_ && echo_stream_ != nullptr) {
    // A refused echo is dropped like any other failure of the log.
    std::fwrite(line.data(), 1, line.size(), echo_stream_);
    std::fflush(echo_stream_);
  }
  if (ring_.size() == kRingLines) ring_.pop_front();
  ring_.push_back(line);

  if (path_ && bytes_ + line.size() > kRotateBytes) {
    file_.close();
    auto old = *path_;
    old += ".1";
    std::error_code ignored;
    std::filesystem::remove(old, ignored);
    std::filesystem::rename(*path_, old, ignored);
    if (auto opened = platform::AppendFile::open(*path_)) file_ = std::move(*opened);
    bytes_ = 0;
  }
  if (file_.is_open() && file_.append(line)) bytes_ += line.size();
}

std::string Log::read_tail(std::size_t max_bytes) {
  std::string text;
  {
    std::lock_guard lock(mutex_);
    if (path_) text = read_file_tail(*path_, max_bytes);
    if (text.empty()) {
      for (const std::string& line : ring_) text += line;
      while (text.size() > max_bytes) {
        const std::size_t first_break = text.find('\n');
        if (first_break == std::string::npos) {
          text.clear();
          break;
        }
        text.erase(0, first_break + 1);
      }
    }
  }
  return secrets_.redact(text, short_lived_);
}

void Log::close_file() {
  std::lock_guard lock(mutex_);
  file_.close();
  path_.reset();
}

// ---- The process-wide log ------------------------------------------------------------------

namespace {

// Never destroyed: threads may still log while the process exits.
SecretList& process_secrets() {
  static auto* secrets = new SecretList;
  return *secrets;
}

SecretList& process_relay_tokens() {
  static auto* tokens = new SecretList(kRelayTokenValues);
  return *tokens;
}

Log& process_log() {
  static auto* log = new Log(process_secrets(), process_relay_tokens(), system_clock());
  return *log;
}

}  // namespace

void open_log_file(const std::filesystem::path& path, LogEcho echo) {
  process_log().open_file(path, echo);
}
void write_log_line(LogLevel level, std::string_view message) {
  process_log().write(level, message);
}
void log_info(std::string_view message) {
  write_log_line(LogLevel::Info, message);
}
void log_warn(std::string_view message) {
  write_log_line(LogLevel::Warn, message);
}
void log_error(std::string_view message) {
  write_log_line(LogLevel::Error, message);
}
void register_secret(std::string_view value) {
  process_secrets().add(value);
}
void register_relay_token(std::string_view value) {
  process_relay_tokens().add(value);
}
std::string redact_secrets(std::string_view text) {
  return process_secrets().redact(text, &process_relay_tokens());
}
std::string read_log_tail(std::size_t max_bytes) {
  return process_log().read_tail(max_bytes);
}
void close_log_file() {
  process_log().close_file();
}

}  // namespace vantor
