#pragma once

// The launcher's one log: `launcher.log` in the data folder's `logs`, rotated to
// `launcher.log.1` past 1 MiB, optionally echoed to stderr, and mirrored by the last 400 lines in
// memory so that a bug report can carry the log even when the file is gone.
//
// Every line is redacted first: registered secrets, the machine's identifiers, bearer tokens,
// values of secret-named JSON or form fields and JWT-like texts become "[redacted]". Register
// every token, ticket, password and code with `register_secret` before it can reach a log line.
//
// Logging never fails toward its caller: whatever goes wrong inside is swallowed, and a line
// that can't reach the file still reaches the ring and the echo.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/wipe.h"
#include "platform/files.h"

namespace vantor {

enum class LogLevel { Info, Warn, Error };
enum class LogEcho { Off, ToStderr };

// "INFO", "WARN", "ERROR".
[[nodiscard]] std::string_view level_name(LogLevel level);

inline constexpr std::string_view kRedacted = "[redacted]";

// Redaction by pattern alone (bearer tokens, secret-named fields, JWT-like runs), without the
// registered values.
[[nodiscard]] std::string redact_patterns(std::string_view text);

// Values registered as secrets: at most `max_values` (64 unless told), each trimmed and at least
// 6 bytes long, no two equal; the oldest goes first when the list is full. A value is kept as it
// is (to be found in a line) and wiped when it goes, pushed out or with the list.
class SecretList {
 public:
  static constexpr std::size_t kMaxValues = 64;
  static constexpr std::size_t kMinLength = 6;

  explicit SecretList(std::size_t max_values = kMaxValues) : max_values_(max_values) {}

  void add(std::string_view value);
  // Every occurrence of a registered value (of this list and of `more`, when given) and of the
  // machine's identifiers (platform::machine_ids) replaced, then the patterns of
  // `redact_patterns`. Occurrences that overlap (a code inside a longer token, or two tokens
  // sharing bytes) become one marker, so no part of either is left in the clear, whatever order
  // or list they were registered in.
  [[nodiscard]] std::string redact(std::string_view text, const SecretList* more = nullptr) const;

 private:
  void collect(std::string_view text, std::vector<std::pair<std::size_t, std::size_t>>& ranges) const;

  const std::size_t max_values_;
  mutable std::mutex mutex_;
  std::deque<SecretText> values_;  // guarded by mutex_; wiped when dropped
};

// One finished log line: "5 Mar 2025 14:03:09Z INFO message\n". Line feeds in the (already
// redacted) message become " ⏎ " so that every record stays on one line.
[[nodiscard]] std::string format_log_line(std::int64_t unix_seconds, LogLevel level, std::string_view message);

// The last whole lines of a text file, at most `max_bytes` long; malformed UTF-8 becomes U+FFFD.
// Empty when the file can't be read.
[[nodiscard]] std::string read_file_tail(const std::filesystem::path& path, std::size_t max_bytes);

// A log with its file, echo and ring. The launcher uses the process-wide one below; tests make
// their own with their own clock.
class Log {
 public:
  static constexpr std::size_t kRingLines = 400;
  static constexpr std::uint64_t kRotateBytes = 1024 * 1024;
  // `clock` stamps the lines; both it and `secrets` must outlive the log.
  Log(const SecretList& secrets, const Clock& clock, std::FILE* echo_stream = stderr);
  // Also masks the values of `short_lived`, a second list (of tokens that change at every
  // connection) kept apart so that they never push long-lived secrets out of `secrets`.
  Log(const SecretList& secrets, const SecretList& short_lived, const Clock& clock, std::FILE* echo_stream = stderr);

  // Opens (creating it and its folder) the file that later lines are appended to. When the open
  // fails the path is still kept, and the next rotation tries again.
  void open_file(const std::filesystem::path& path, LogEcho echo);
  void write(LogLevel level, std::string_view message);
  // The file's last lines, or the ring's when there is no file or it is empty; redacted.
  [[nodiscard]] std::string read_tail(std::size_t max_bytes);
  // Closes the file for good; later lines reach the ring and the echo only.
  void close_file();

 private:
  const SecretList& secrets_;
  const SecretList* short_lived_ = nullptr;
  const Clock& clock_;
  std::FILE* echo_stream_;

  std::mutex mutex_;
  platform::AppendFile file_;                  // guarded by mutex_
  std::optional<std::filesystem::path> path_;  // guarded by mutex_
  std::uint64_t bytes_ = 0;                    // guarded by mutex_
  bool echo_ = false;                          // guarded by mutex_
  std::deque<std::string> ring_;               // guarded by mutex_
};

// ---- The process-wide log ------------------------------------------------------------------

void open_log_file(const std::filesystem::path& path, LogEcho echo);
void write_log_line(LogLevel level, std::string_view message);
void log_info(std::string_view message);
void log_warn(std::string_view message);
void log_error(std::string_view message);
void register_secret(std::string_view value);
// A voice relay's connection token (a new one at every attempt): masked like a secret, but kept
// in a list of its own (`kRelayTokenValues` long), apart from the long-lived secrets.
inline constexpr std::size_t kRelayTokenValues = 128;
void register_relay_token(std::string_view value);
[[nodiscard]] std::string redact_secrets(std::string_view text);
[[nodiscard]] std::string read_log_tail(std::size_t max_bytes);
void close_log_file();

}  // namespace vantor
