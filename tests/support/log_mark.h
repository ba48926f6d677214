#pragma once

#include <string>
#include <string_view>

namespace vantor::test {

// A point in the process-wide log: the lines written after it can be read back. It writes one
// INFO line of its own to find its place.
class LogMark {
 public:
  LogMark();
  // The log's lines after the mark (from the log's in-memory lines when no file is open).
  [[nodiscard]] std::string since() const;
  [[nodiscard]] bool logged(const std::string& text) const { return since().find(text) != std::string::npos; }
  // How often `part` stands in the lines after the mark. Counting from a mark, not in the whole
  // process's kept lines, keeps a test right whichever tests ran before it in the same program:
  // the log keeps only its last lines, so earlier tests' lines leave them at any time.
  [[nodiscard]] int count(std::string_view part) const;

 private:
  std::string mark_;
};

// How often `part` stands in `text`; occurrences don't overlap.
[[nodiscard]] int occurrences(std::string_view text, std::string_view part);

}  // namespace vantor::test
