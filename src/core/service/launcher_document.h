#pragma once

// The service's launcher document (GET /v1/launcher): the launcher's own versions and
// downloads, the release channels, patch notes, known issues, notices, maintenance, bug-report
// settings, named links and the service's clock. It is fetched with the ETag of the copy in
// hand, kept in memory and in `remote.json` in the data folder, and read from that file on the
// next start.
//
// The reader never fails: every field is optional, every text is cleaned and capped, every
// list and map is capped, and entries that don't fit are skipped.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/json_fwd.h"
#include "core/service/http.h"

namespace vantor {

struct LauncherDownload {
  std::string url;  // taken unchanged: the self-update checks them before use
  std::uint64_t size = 0;
  std::string sha256;
  std::string signature;
  friend bool operator==(const LauncherDownload&, const LauncherDownload&) = default;
};

struct ReleaseChannel {
  std::string version;  // at most 64 characters
  bool required = false;
  std::string manifest_url;   // at most 2048 characters
  std::string signature_url;  // at most 2048 characters
  friend bool operator==(const ReleaseChannel&, const ReleaseChannel&) = default;
};

struct PatchNote {
  std::string version;  // 32
  std::int64_t date = 0;
  std::string title;               // 120
  std::vector<std::string> items;  // at most 40, each at most 300 characters, none empty
  friend bool operator==(const PatchNote&, const PatchNote&) = default;
};

struct KnownIssue {
  std::int64_t id = 0;
  std::string title;       // 160, never empty
  std::string status;      // 24
  std::string workaround;  // 400
  std::int64_t updated = 0;
  friend bool operator==(const KnownIssue&, const KnownIssue&) = default;
};

struct Notice {
  std::int64_t id = 0;
  std::string level;       // 12: "warn" and "danger" rank above the rest
  std::string text;        // 300, never empty
  std::int64_t until = 0;  // 0: no end
  friend bool operator==(const Notice&, const Notice&) = default;
};

struct Maintenance {
  bool on = false;
  std::string message;  // 300
  bool block_login = false;
  friend bool operator==(const Maintenance&, const Maintenance&) = default;
};

inline constexpr std::int64_t kDefaultMaxLogBytes = 262144;
inline constexpr std::int64_t kLargestMaxLogBytes = 4194304;

struct BugReportSettings {
  bool enabled = true;
  std::int64_t max_log_bytes = kDefaultMaxLogBytes;  // 1..4194304
  friend bool operator==(const BugReportSettings&, const BugReportSettings&) = default;
};

// Maps are ordered by key bytes; lists keep the document's order. A default-made document is
// the one used before any is known.
struct LauncherDocument {
  std::string latest;                                 // launcher.latest, 32
  std::string minimum;                                // launcher.minimum, 32
  std::map<std::string, LauncherDownload> downloads;  // launcher.downloads, at most 8
  std::string beta_label;                             // beta.label, 40
  std::string default_channel;                        // 32
  std::map<std::string, ReleaseChannel> channels;     // at most 16
  std::vector<PatchNote> notes;                       // at most 20
  std::vector<KnownIssue> issues;                     // at most 50
  std::vector<Notice> notices;                        // at most 10
  Maintenance maintenance;
  BugReportSettings bug_report;
  std::map<std::string, std::string> links;  // name → https address, at most 32
  std::int64_t server_time = 0;
  friend bool operator==(const LauncherDocument&, const LauncherDocument&) = default;
};

struct CachedDocument {
  LauncherDocument document;
  std::string etag;
  std::uint64_t fetched_at = 0;
  friend bool operator==(const CachedDocument&, const CachedDocument&) = default;
};

struct DocumentFetch {
  CachedDocument cached;
  bool not_modified = false;     // 304: the copy handed in was reused
  std::uint64_t latency_ms = 0;  // from sending until the status and headers arrived
};

[[nodiscard]] LauncherDocument parse_launcher_document(const json::Value& object);
// One element of "notes", "issues" or "notices": the entry, or none when it is skipped.
[[nodiscard]] std::optional<PatchNote> parse_patch_note(const json::Value& element);
[[nodiscard]] std::optional<KnownIssue> parse_known_issue(const json::Value& element);
[[nodiscard]] std::optional<Notice> parse_notice(const json::Value& element);
// An object {url, size, sha256, signature} or an array of up to four of them in that order.
[[nodiscard]] std::expected<LauncherDownload, std::string> parse_launcher_download(const json::Value& value);

// GET {api_base}/v1/launcher with "If-None-Match" from `held`. A 200 rewrites `cache_file`
// ({etag, fetched_at, body}, compact); a 304 reuses `held` with a new `fetched_at`.
[[nodiscard]] std::expected<DocumentFetch, RequestError> get_launcher_document(
    const HttpAgent& agent, std::string_view api_base, const std::filesystem::path& cache_file,
    const std::optional<CachedDocument>& held, Clock& clock = system_clock());

// The cache file's document, or none when it is missing or malformed in any way.
[[nodiscard]] std::optional<CachedDocument> load_cached_launcher_document(const std::filesystem::path& cache_file);

// The named channel, else the default channel, else the first in key order, else none.
[[nodiscard]] std::optional<std::pair<std::string, ReleaseChannel>> find_channel(
    const LauncherDocument& document, const std::optional<std::string>& name);
// The current notice of the highest rank (danger, then warn, then the rest); the later one wins
// a tie.
[[nodiscard]] std::optional<Notice> current_notice(const LauncherDocument& document, std::int64_t now_unix);
// The "support" link before its '#', followed by "#appeal".
[[nodiscard]] std::optional<std::string> appeal_link(const LauncherDocument& document);
// The "website" link before its '?' or '#', without trailing '/', followed by "/account#delete".
[[nodiscard]] std::optional<std::string> account_deletion_link(const LauncherDocument& document);

}  // namespace vantor
