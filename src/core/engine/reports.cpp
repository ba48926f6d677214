#include "core/engine/reports.h"

#include <algorithm>

namespace vantor {

namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::uint64_t report_log_limit(std::int64_t max_log_bytes) {
  return static_cast<std::uint64_t>(std::clamp<std::int64_t>(max_log_bytes, 1024, 409'600));
}

std::string keep_last_whole_lines(std::string text, std::uint64_t limit) {
  if (text.size() <= limit) return text;
  std::size_t start = text.size() - static_cast<std::size_t>(limit);
  while (start < text.size() && is_continuation(text[start])) ++start;
  const std::size_t line_end = text.find('\n', start);
  if (line_end == std::string::npos) return {};
  text.erase(0, line_end + 1);
  return text;
}

std::string join_report_logs(std::uint64_t limit, const std::optional<GameOutputTail>& game,
                             const std::function<std::string(std::uint64_t)>& launcher_tail) {
  if (!game) return keep_last_whole_lines(launcher_tail(limit), limit);
  const std::string header = "\n===== " + game->name + ": the game's output, newest run =====\n";
  const std::uint64_t used = header.size() + game->text.size();
  std::string out = launcher_tail(used < limit ? limit - used : 0);
  out += header;
  out += game->text;
  return keep_last_whole_lines(std::move(out), limit);
}

std::string first_characters(std::string_view text, std::size_t count) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_continuation(text[i])) continue;
    if (chars == count) return std::string(text.substr(0, i));
    ++chars;
  }
  return std::string(text);
}

}  // namespace vantor
