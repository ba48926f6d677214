/*
 * Writes a uniquely numbered line to the log, then finds its last occurrence in the log's tail to
 * return and count what came after it.
 */
#include "support/log_mark.h"

#include <atomic>

#include "base/log.h"

namespace vantor::test {

LogMark::LogMark() {
  // A process-wide atomic counter, so two marks never share a text and rfind finds this one.
  static std::atomic<unsigned> counter{0};
  mark_ = "test mark " + std::to_string(++counter) + " ~";
  log_info(mark_);
}

std::string LogMark::since() const {
  const std::string tail = read_log_tail(1 << 20);
  const auto at = tail.rfind(mark_);
  // When the mark isn't in the tail read, the whole tail is given.
  if (at == std::string::npos) return tail;
  const auto line_end = tail.find('\n', at);
  return line_end == std::string::npos ? std::string() : tail.substr(line_end + 1);
}

int occurrences(std::string_view text, std::string_view part) {
  int count = 0;
  // Searching on after the whole match keeps counts non-overlapping: "aa" in "aaaa" counts 2.
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

int LogMark::count(std::string_view part) const {
  return occurrences(since(), part);
}

}  // namespace vantor::test
