#pragma once

// Bug reports and damaged-file reports: what the jobs put into the bodies, how often they send,
// and the notice the player reads afterwards.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_fwd.h"
#include "core/game/gamelog.h"
#include "core/install/damaged.h"

namespace vantor {

// The log budget of a report: the document's `max_log_bytes` kept within 1024 .. 409600.
[[nodiscard]] std::uint64_t report_log_limit(std::int64_t max_log_bytes);

// The log budget of the second try after the service answered 413.
inline constexpr std::uint64_t kReportRetryLogBytes = 49'152;

// The log text of a bug report within `limit` bytes: the launcher log's end, then a header
// naming the game's log file, then the game's newest output. `launcher_tail(n)` gives at most
// the last n bytes of the launcher log. The result begins with a whole line.
[[nodiscard]] std::string join_report_logs(std::uint64_t limit, const std::optional<GameLogTail>& game,
                                           const std::function<std::string(std::uint64_t)>& launcher_tail);

// The log text of a bug report: the launcher log and the game's newest output in `logs_folder`
// (the game's part gets at most half of `limit`).
[[nodiscard]] std::string collect_report_logs(const std::filesystem::path& logs_folder, std::uint64_t limit);

// Keeps only the end of `text` that fits in `limit` bytes and starts with a whole line: the cut
// lands on a character boundary and everything up to the next line break goes with it.
[[nodiscard]] std::string keep_last_whole_lines(std::string text, std::uint64_t limit);

// What a bug report carries, before it becomes the request's body.
struct BugReport {
  std::string title;  // cleaned, at most 120 characters
  std::string text;   // the player's description, at most 4000 characters
  std::string launcher_version;
  std::string game_version;  // empty when nothing is installed
  std::string os;            // "{system} {architecture}"
  std::string log;
};

[[nodiscard]] json::Value bug_report_body(const BugReport& report);

// One damaged-file report: the file's record with the build it belongs to and the log's end.
[[nodiscard]] json::Value damaged_report_body(const DamagedFile& file, std::string_view version, std::string_view log);

}  // namespace vantor
