/*
 * Reads the service's launcher document into a LauncherDocument, fetches it with a conditional GET
 * and keeps it in a cache file. parse_launcher_document reads each section through small helpers
 * that substitute an empty object or a default for absent or ill-typed fields and stop after a
 * fixed number of entries; the entry parsers drop elements that carry nothing usable.
 * get_launcher_document sends the held ETag, reuses the held copy on a 304, and otherwise parses
 * the body and writes {etag, fetched_at, body}; load_cached_launcher_document reads that same
 * shape back and parses the body again. The remaining functions pick a channel, a notice and
 * derived links from a parsed document.
 */
#include "core/service/launcher_document.h"

#include <algorithm>

#include "base/address_check.h"
#include "base/atomic_write.h"
#include "base/log.h"
#include "base/service_fields.h"
#include "core/service/api.h"
#include "platform/disk.h"

namespace vantor {
namespace {

// The launcher writes at most 1 MiB of document; anything far larger is not its file.
constexpr std::uint64_t kCacheFileLimit = 8 * kApiAnswerLimit;

// A function-local static, so object_or_empty can return a reference in both branches without
// pointing at a temporary.
const json::Value& empty_object() {
  static const json::Value value = json::Value::object();
  return value;
}

// When object_field yields nothing, the shared empty object stands in, so the field readers that
// follow find no fields and give their defaults.
const json::Value& object_or_empty(const json::Value& parent, std::string_view field) {
  const json::Value* object = object_field(parent, field);
  return object != nullptr ? *object : empty_object();
}

// true/false as they are; an integer is true when not 0; anything else the default.
bool flag(const json::Value& object, std::string_view field, bool fallback) {
  // The bool form is tried first; e.g. 2 gives true, 0 gives false.
  if (auto b = bool_field(object, field)) return *b;
  if (auto i = integer_field(object, field)) return *i != 0;
  return fallback;
}

// The first `limit` entries of the object field, in key order.
template <class Fn>
void for_first_entries(const json::Value& parent, std::string_view field, std::size_t limit, Fn&& fn) {
  const json::Value* object = object_field(parent, field);
  if (object == nullptr) return;
  std::size_t seen = 0;
  // The iterator and the count advance together, so with a limit of 8 and 10 entries the callback
  // runs 8 times. Entries the callback rejects still use up the limit.
  for (auto it = object->begin(); it != object->end() && seen < limit; ++it, ++seen) fn(it.key(), it.value());
}

// The first `limit` elements of the array field.
template <class Fn>
void for_first_elements(const json::Value& parent, std::string_view field, std::size_t limit, Fn&& fn) {
  // A non-object parent, or an absent or non-array field, gives no callbacks at all.
  if (!parent.is_object()) return;
  const auto it = parent.find(field);
  if (it == parent.end() || !it->is_array()) return;
  // The min keeps the index inside an array shorter than the limit.
  const std::size_t n = std::min(limit, it->size());
  for (std::size_t i = 0; i < n; ++i) fn((*it)[i]);
}

std::expected<std::string, std::string> download_text(const json::Value& v, std::string_view what) {
  // The message ends with " for " and the field's name, so the caller's error says which download
  // field failed.
  if (!v.is_string()) return std::unexpected("invalid type: " + json::describe(v) + " for " + std::string(what));
  return v.get<std::string>();
}

std::expected<std::uint64_t, std::string> download_size(const json::Value& v) {
  auto size = json::convert<std::uint64_t>(v);
  // The converter's own message gets " for size" appended.
  if (!size) return std::unexpected(size.error() + " for size");
  return *size;
}

// The etag goes through dump_compact as a JSON string, so quotes or backslashes in it still give
// valid JSON; fetched_at is a plain decimal.
std::string cache_file_text(const CachedDocument& cached, const json::Value& body) {
  // The record's own field order (etag, fetched_at, body); the body's keys in byte order.
  return R"({"etag":)" + json::dump_compact(json::Value(cached.etag)) + R"(,"fetched_at":)" +
         std::to_string(cached.fetched_at) + R"(,"body":)" + json::dump_compact(body) + "}";
}

}  // namespace

// Object form: unknown keys are ignored, absent keys keep their defaults (empty text, size 0), and
// any listed key of the wrong type fails the whole download. Array form: fields are taken by
// position, and a shorter array leaves the later fields at their defaults.
std::expected<LauncherDownload, std::string> parse_launcher_download(const json::Value& value) {
  LauncherDownload out;
  if (value.is_object()) {
    // A name given twice in the answer arrives once, with its later value (json::parse_answer).
    for (auto it = value.begin(); it != value.end(); ++it) {
      const std::string& key = it.key();
      // The three text fields share one path; the chained conditional below picks the member that
      // receives the text.
      if (key == "url" || key == "sha256" || key == "signature") {
        auto text = download_text(it.value(), key);
        if (!text) return std::unexpected(text.error());
        (key == "url" ? out.url : key == "sha256" ? out.sha256 : out.signature) = std::move(*text);
      } else if (key == "size") {
        auto size = download_size(it.value());
        if (!size) return std::unexpected(size.error());
        out.size = *size;
      }
    }
    return out;
  }
  if (value.is_array()) {
    // Five or more elements fail, e.g. "invalid length 5, expected 4"; an empty array passes with
    // every field at its default.
    if (value.size() > 4) return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected 4");
    if (value.size() > 0) {
      auto url = download_text(value[0], "url");
      if (!url) return std::unexpected(url.error());
      out.url = std::move(*url);
    }
    if (value.size() > 1) {
      auto size = download_size(value[1]);
      if (!size) return std::unexpected(size.error());
      out.size = *size;
    }
    if (value.size() > 2) {
      auto sha = download_text(value[2], "sha256");
      if (!sha) return std::unexpected(sha.error());
      out.sha256 = std::move(*sha);
    }
    if (value.size() > 3) {
      auto sig = download_text(value[3], "signature");
      if (!sig) return std::unexpected(sig.error());
      out.signature = std::move(*sig);
    }
    return out;
  }
  // Strings, numbers, null and the rest fail here; parse_launcher_document then leaves that
  // download out.
  return std::unexpected("invalid type: " + json::describe(value) + ", expected struct LauncherDownload");
}

std::optional<PatchNote> parse_patch_note(const json::Value& element) {
  if (!element.is_object()) return std::nullopt;
  PatchNote note{.version = json_text_field(element, "version", 32),
                 .date = read_i64_field(element, "date"),
                 .title = json_text_field(element, "title", 120)};
  // The cap of 40 counts elements visited, so non-string or empty items still use up places.
  for_first_elements(element, "items", 40, [&](const json::Value& item) {
    if (!item.is_string()) return;
    std::string text = clean_server_text(item.get_ref<const std::string&>(), 300);
    if (!text.empty()) note.items.push_back(std::move(text));
  });
  // A note with nothing but a date is dropped.
  if (note.version.empty() && note.title.empty() && note.items.empty()) return std::nullopt;
  return note;
}

std::optional<KnownIssue> parse_known_issue(const json::Value& element) {
  if (!element.is_object()) return std::nullopt;
  KnownIssue issue{.id = read_i64_field(element, "id"),
                   .title = json_text_field(element, "title", 160),
                   .status = json_text_field(element, "status", 24),
                   .workaround = json_text_field(element, "workaround", 400),
                   .updated = read_i64_field(element, "updated")};
  // An issue is kept only with a title; every other field may be empty or 0.
  if (issue.title.empty()) return std::nullopt;
  return issue;
}

std::optional<Notice> parse_notice(const json::Value& element) {
  if (!element.is_object()) return std::nullopt;
  Notice notice{.id = read_i64_field(element, "id"),
                .level = json_text_field(element, "level", 12),
                .text = json_text_field(element, "text", 300),
                .until = read_i64_field(element, "until")};
  // Without text a notice is dropped, whatever its level or end.
  if (notice.text.empty()) return std::nullopt;
  return notice;
}

// Each section is read on its own; an absent or wrongly typed section leaves that part of the
// document at its defaults.
LauncherDocument parse_launcher_document(const json::Value& object) {
  LauncherDocument doc;

  const json::Value& launcher = object_or_empty(object, "launcher");
  doc.latest = json_text_field(launcher, "latest", 32);
  doc.minimum = json_text_field(launcher, "minimum", 32);
  // Downloads that fail to parse are left out but still count toward the 8. Keys are cleaned to 16
  // characters, and two keys that clean to the same text leave the one visited later.
  for_first_entries(launcher, "downloads", 8, [&](const std::string& key, const json::Value& value) {
    if (auto download = parse_launcher_download(value))
      doc.downloads[clean_server_text(key, 16)] = std::move(*download);
  });

  // Every one of the first 16 entries becomes a channel, even one whose fields are all absent, so
  // a channel may have an empty version.
  for_first_entries(object, "channels", 16, [&](const std::string& key, const json::Value& value) {
    doc.channels[clean_server_text(key, 32)] = ReleaseChannel{
        .version = json_text_field(value, "version", 64),
        .required = flag(value, "required", false),
        .manifest_url = json_text_field(value, "manifest_url", 2048),
        .signature_url = json_text_field(value, "signature_url", 2048),
    };
  });

  doc.beta_label = json_text_field(object_or_empty(object, "beta"), "label", 40);

  const json::Value& maintenance = object_or_empty(object, "maintenance");
  doc.maintenance = Maintenance{.on = flag(maintenance, "on", false),
                                .message = json_text_field(maintenance, "message", 300),
                                .block_login = flag(maintenance, "block_login", false)};

  const json::Value& bug_report = object_or_empty(object, "bug_report");
  // Reporting stays enabled unless the document turns it off.
  doc.bug_report.enabled = flag(bug_report, "enabled", true);
  const std::int64_t max_log = read_i64_field(bug_report, "max_log_bytes");
  // A value below 1 gives the default; larger values are capped, e.g. 10000000 becomes 4194304 and
  // 1000 stays 1000.
  doc.bug_report.max_log_bytes = max_log < 1 ? kDefaultMaxLogBytes : std::min(max_log, kLargestMaxLogBytes);

  for_first_entries(object, "links", 32, [&](const std::string& key, const json::Value& value) {
    if (!value.is_string()) return;
    const auto& address = value.get_ref<const std::string&>();
    // Only addresses that pass check_https_address with loopback refused are kept; rejected ones
    // still count toward the 32.
    if (!check_https_address(address, LoopbackHttp::Refused)) return;
    doc.links[clean_server_text(key, 32)] = address;
  });

  doc.default_channel = json_text_field(object, "default_channel", 32);
  doc.server_time = read_i64_field(object, "server_time");

  // Elements that the entry parsers drop still count toward the caps of 20, 50 and 10.
  for_first_elements(object, "notes", 20, [&](const json::Value& e) {
    if (auto note = parse_patch_note(e)) doc.notes.push_back(std::move(*note));
  });
  for_first_elements(object, "issues", 50, [&](const json::Value& e) {
    if (auto issue = parse_known_issue(e)) doc.issues.push_back(std::move(*issue));
  });
  for_first_elements(object, "notices", 10, [&](const json::Value& e) {
    if (auto notice = parse_notice(e)) doc.notices.push_back(std::move(*notice));
  });
  return doc;
}

std::expected<DocumentFetch, RequestError> get_launcher_document(const HttpAgent& agent, std::string_view api_base,
                                                                 const std::filesystem::path& cache_file,
                                                                 const std::optional<CachedDocument>& held,
                                                                 Clock& clock) {
  while (!api_base.empty() && api_base.back() == '/') api_base.remove_suffix(1);
  const std::string url = std::string(api_base) + "/v1/launcher";
  std::vector<std::pair<std::string, std::string>> headers = {{"Accept", "application/json"}};
  // An empty etag sends no If-None-Match, so the server answers with a full body.
  if (held && !held->etag.empty()) headers.emplace_back("If-None-Match", held->etag);

  const auto started = clock.now();
  // 304 is listed among the statuses api_request accepts, so the not-modified answer reaches the
  // check below.
  const std::uint16_t accepted[] = {304};
  auto response = api_request(agent, "GET", url, std::nullopt, headers, std::nullopt, accepted);
  if (!response) return std::unexpected(response.error());
  DocumentFetch fetch;
  // Measured before the body is read, so the body's transfer time is not counted.
  fetch.latency_ms =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - started).count());

  // A negative clock reading becomes 0 before the unsigned cast.
  const auto now = static_cast<std::uint64_t>(std::max<std::int64_t>(clock.unix_seconds(), 0));
  if (response->status() == 304) {
    // A 304 is usable only when a copy was handed in to reuse.
    if (!held) return std::unexpected(RequestError::transport("304 without a cached copy"));
    fetch.cached = *held;
    // Only fetched_at changes: the etag and the document stay as held, and the cache file is not
    // rewritten.
    fetch.cached.fetched_at = now;
    fetch.not_modified = true;
    return fetch;
  }

  // A missing ETag is stored as empty, so the next fetch sends no If-None-Match.
  fetch.cached.etag = response->header("ETag").value_or("");
  auto bytes = read_body_capped(*response, kApiAnswerLimit);
  if (!bytes) return std::unexpected(bytes.error());
  auto body = json::parse_answer(*bytes);
  if (!body) return std::unexpected(RequestError::transport("the launcher document isn't JSON (" + body.error() + ")"));
  if (!body->is_object()) return std::unexpected(RequestError::transport("the launcher document isn't a JSON object"));
  // The raw body, not the parsed document, goes to the file, so a later load applies the same
  // parsing rules again.
  fetch.cached.document = parse_launcher_document(*body);
  fetch.cached.fetched_at = now;

  // Concurrent fetches write one after the other (write_file_atomically serialises writes to
  // one target within the process), so the file always holds one whole document.
  if (auto written = write_file_atomically(cache_file, cache_file_text(fetch.cached, *body)); !written) {
    // A failed write is only logged; the fetched document is still returned.
    log_warn("couldn't cache the launcher document: " + written.error().message());
  }
  return fetch;
}

std::optional<CachedDocument> load_cached_launcher_document(const std::filesystem::path& cache_file) {
  // A file that is missing, unreadable or over the limit gives no copy.
  auto bytes = platform::read_whole_file(cache_file, kCacheFileLimit);
  if (!bytes) return std::nullopt;
  auto value = json::parse_strict(*bytes);
  if (!value || !value->is_object()) return std::nullopt;
  // Each required read is checked together by finish(); the copy is dropped unless finish succeeds
  // and the body is an object.
  json::Record record(*value, "CacheFile");
  CachedDocument cached{.etag = record.required<std::string>("etag"),
                        .fetched_at = record.required<std::uint64_t>("fetched_at")};
  const json::Value body = record.required<json::Value>("body");
  if (!record.finish() || !body.is_object()) return std::nullopt;
  cached.document = parse_launcher_document(body);
  return cached;
}

std::optional<std::pair<std::string, ReleaseChannel>> find_channel(const LauncherDocument& document,
                                                                   const std::optional<std::string>& name) {
  // A name that matches no channel falls through to the default channel.
  if (name) {
    if (auto it = document.channels.find(*name); it != document.channels.end()) return *it;
  }
  if (auto it = document.channels.find(document.default_channel); it != document.channels.end()) return *it;
  // The map is ordered, so this is the channel with the smallest key.
  if (!document.channels.empty()) return *document.channels.begin();
  return std::nullopt;
}

std::optional<Notice> current_notice(const LauncherDocument& document, std::int64_t now_unix) {
  // Ranks: "danger" 2, "warn" 1, any other level 0.
  auto rank = [](const std::string& level) { return level == "danger" ? 2 : level == "warn" ? 1 : 0; };
  const Notice* best = nullptr;
  for (const Notice& notice : document.notices) {
    // An until of 0 never ends; a notice whose until equals now_unix has already ended.
    if (notice.until != 0 && now_unix >= notice.until) continue;
    // The >= lets a later notice of equal rank replace the earlier one; e.g. warn, danger, danger
    // picks the second danger.
    if (best == nullptr || rank(notice.level) >= rank(best->level)) best = &notice;
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

std::optional<std::string> appeal_link(const LauncherDocument& document) {
  const auto it = document.links.find("support");
  if (it == document.links.end()) return std::nullopt;
  return it->second.substr(0, it->second.find('#')) + "#appeal";
}

std::optional<std::string> account_deletion_link(const LauncherDocument& document) {
  const auto it = document.links.find("website");
  if (it == document.links.end()) return std::nullopt;
  std::string_view link = it->second;
  link = link.substr(0, link.find_first_of("?#"));
  while (!link.empty() && link.back() == '/') link.remove_suffix(1);
  return std::string(link) + "/account#delete";
}

}  // namespace vantor
