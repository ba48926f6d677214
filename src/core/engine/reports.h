#pragma once

// Bug reports and damaged-file reports: what the jobs put into the bodies, how often they send,
// and the notice the player reads afterwards.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vantor {

// The log budget of a report: the document's `max_log_bytes` kept within 1024 .. 409600.
[[nodiscard]] std::uint64_t report_log_limit(std::int64_t max_log_bytes);

// The log budget of the second try after the service answered 413.
inline constexpr std::uint64_t kReportRetryLogBytes = 49'152;

// The end of the game's output as the bug report carries it.
struct GameOutputTail {
  std::string name;  // "game.log" or "game.log.1"
  std::string text;
};

// The log text of a bug report within `limit` bytes: the launcher log's end, then a header
// naming the game's log file, then the game's newest output. `launcher_tail(n)` gives at most
// the last n bytes of the launcher log. The result begins with a whole line.
[[nodiscard]] std::string join_report_logs(std::uint64_t limit, const std::optional<GameOutputTail>& game,
                                           const std::function<std::string(std::uint64_t)>& launcher_tail);

// Keeps only the end of `text` that fits in `limit` bytes and starts with a whole line: the cut
// lands on a character boundary and everything up to the next line break goes with it.
[[nodiscard]] std::string keep_last_whole_lines(std::string text, std::uint64_t limit);

// The first `count` characters (Unicode scalar values) of a UTF-8 text, otherwise unchanged.
[[nodiscard]] std::string first_characters(std::string_view text, std::size_t count);

}  // namespace vantor
