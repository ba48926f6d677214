/*
 * Builds the log text and the JSON bodies of bug reports and damaged-file reports. The budget is
 * first clamped by report_log_limit. join_report_logs puts the launcher log's end before a header
 * and the game's newest output. keep_last_whole_lines then trims the joined text from the front,
 * so it fits the budget and starts on a whole line. collect_report_logs feeds real files in, with
 * the game's part read at most half the budget; the body builders map fields to JSON keys.
 */
#include "core/engine/reports.h"

#include <algorithm>

#include "base/json.h"
#include "base/log.h"

namespace vantor {

namespace {

// A UTF-8 continuation byte has the form 10xxxxxx, so masking the top two bits and comparing with
// 0x80 tells whether a cut at this byte would split a character.
bool is_continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::uint64_t report_log_limit(std::int64_t max_log_bytes) {
  // Clamping happens on the signed value, so a negative or zero budget becomes 1024 before the
  // unsigned cast instead of wrapping to a huge number.
  return static_cast<std::uint64_t>(std::clamp<std::int64_t>(max_log_bytes, 1024, 409'600));
}

std::string keep_last_whole_lines(std::string text, std::uint64_t limit) {
  if (text.size() <= limit) return text;
  // Example: 5000 bytes with a limit of 4096 start the cut at byte 904; the loop steps past
  // continuation bytes, then the partial line up to the next break is dropped too.
  std::size_t start = text.size() - static_cast<std::size_t>(limit);
  while (start < text.size() && is_continuation(text[start])) ++start;
  const std::size_t line_end = text.find('\n', start);
  // No line break after the cut means not even one whole line fits, so the result is empty rather
  // than a fragment.
  if (line_end == std::string::npos) return {};
  text.erase(0, line_end + 1);
  return text;
}

std::string join_report_logs(std::uint64_t limit, const std::optional<GameLogTail>& game,
                             const std::function<std::string(std::uint64_t)>& launcher_tail) {
  if (!game) return keep_last_whole_lines(launcher_tail(limit), limit);
  const std::string header = "\n===== " + game->file_name + ": the game's output, newest run =====\n";
  const std::uint64_t used = header.size() + game->text.size();
  // The header and game text are counted first and the launcher gets the rest: a limit of 4096
  // with 3000 bytes used leaves 1096, and 0 once they fill the budget.
  std::string out = launcher_tail(used < limit ? limit - used : 0);
  out += header;
  out += game->text;
  // This trim still matters when the header and game text alone exceed the limit: their front is
  // cut to whole lines.
  return keep_last_whole_lines(std::move(out), limit);
}

std::string collect_report_logs(const std::filesystem::path& logs_folder, std::uint64_t limit) {
  return join_report_logs(limit, read_game_log_tail(logs_folder, static_cast<std::size_t>(limit / 2)),
                          [](std::uint64_t n) { return read_log_tail(static_cast<std::size_t>(n)); });
}

json::Value bug_report_body(const BugReport& report) {
  return json::Value{{"game_version", report.game_version},
                     {"launcher_version", report.launcher_version},
                     {"log", report.log},
                     {"os", report.os},
                     {"text", report.text},
                     {"title", report.title}};
}

json::Value damaged_report_body(const DamagedFile& file, std::string_view version, std::string_view log) {
  const auto sums = [](const FileSums& s) {
    return json::Value{{"md5", s.md5}, {"sha256", s.sha256}, {"size", s.size}};
  };
  return json::Value{{"attempts", file.attempts}, {"expected", sums(file.expected)},
                     {"got", sums(file.got)},     {"log", std::string(log)},
                     {"path", file.path},         {"version", std::string(version)}};
}

}  // namespace vantor
