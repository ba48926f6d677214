#include "core/engine/reports.h"

#include <gtest/gtest.h>

#include "base/log.h"
#include "base/unicode.h"
#include "support/temp_dir.h"

namespace vantor {
namespace reports_test {

TEST(ReportLogLimit, KeepsTheDocumentsBudgetWithinBounds) {
  struct Case {
    std::int64_t max_log_bytes;
    std::uint64_t limit;
  };
  const Case cases[] = {{262144, 262144}, {100, 1024}, {4194304, 409600}, {-5, 1024}, {1024, 1024}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.max_log_bytes);
    EXPECT_EQ(report_log_limit(c.max_log_bytes), c.limit);
  }
}

// A launcher log of numbered lines; the tail function hands out its last bytes cut at a line
// start, as the log does.
std::string launcher_log(int lines) {
  std::string out;
  for (int i = 1; i <= lines; ++i) out += "launcher line " + std::to_string(i) + "\n";
  return out;
}

TEST(JoinReportLogs, TakesTheLauncherTailAloneWithoutAGameLog) {
  const std::string log = launcher_log(10);
  std::uint64_t asked = 0;
  const std::string out = join_report_logs(1024, std::nullopt, [&](std::uint64_t n) {
    asked = n;
    return log;
  });
  EXPECT_EQ(asked, 1024u);
  EXPECT_EQ(out, log);
}

TEST(JoinReportLogs, PutsTheGamesNewestOutputUnderItsHeaderWithinTheLimit) {
  const std::string game = "game line 1\ngame line 2\n";
  const std::string header = "\n===== game.log.1: the game's output, newest run =====\n";
  std::uint64_t asked = 0;
  const std::string out = join_report_logs(1024, GameLogTail{"game.log.1", game}, [&](std::uint64_t n) {
    asked = n;
    return std::string("launcher line\n");
  });
  EXPECT_EQ(asked, 1024 - header.size() - game.size());
  EXPECT_EQ(out, "launcher line\n" + header + game);
}

TEST(JoinReportLogs, CutsAtALineStartWhenTheTailsRunOver) {
  // A launcher part that ignores its budget: the whole text is cut to the limit at a line start.
  const std::string log = launcher_log(200);
  const std::string out =
      join_report_logs(1024, GameLogTail{"game.log", "last words\n"}, [&](std::uint64_t) { return log; });
  EXPECT_LE(out.size(), 1024u);
  EXPECT_TRUE(out.starts_with("launcher line "));
  EXPECT_TRUE(out.ends_with("===== game.log: the game's output, newest run =====\nlast words\n"));
  EXPECT_NE(log.find("\n" + out.substr(0, out.find('\n') + 1)), std::string::npos);  // a whole line
}

TEST(CollectReportLogs, ReadsTheLauncherLogAndTheGamesNewestRun) {
  test::TempDir logs;
  log_info("report marker 5f1c");
  const std::string without_game = collect_report_logs(logs.path(), 4096);
  EXPECT_NE(without_game.find("report marker 5f1c"), std::string::npos);
  EXPECT_EQ(without_game.find("====="), std::string::npos);

  test::write_file(logs / "game.log", "");  // a start whose game wrote nothing
  test::write_file(logs / "game.log.1", "previous run\nlast words\n");
  const std::string with_game = collect_report_logs(logs.path(), 4096);
  EXPECT_LE(with_game.size(), 4096u);
  EXPECT_NE(with_game.find("report marker 5f1c"), std::string::npos);
  EXPECT_TRUE(
      with_game.ends_with("\n===== game.log.1: the game's output, newest run =====\nprevious run\nlast words\n"));
}

TEST(KeepLastWholeLines, CutsOnCharacterAndLineBoundaries) {
  struct Case {
    const char* name;
    std::string text;
    std::uint64_t limit;
    std::string kept;
  };
  const Case cases[] = {
      {"fits", "a\nb\n", 4, "a\nb\n"},
      {"cut inside a line", "first\nsecond\nthird\n", 10, "third\n"},
      {"cut on a line break", "first\nsecond\n", 8, "second\n"},
      {"cut at a line start drops that line", "first\nsecond\nthird\n", 13, "third\n"},
      {"no line break after the cut", "first\nsecond", 5, ""},
      // The cut falls inside "é" (two bytes): it moves to the next character, then to the next line.
      {"multi-byte", "x\xC3\xA9z\nend\n", 6, "end\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(keep_last_whole_lines(c.text, c.limit), c.kept);
  }
}

TEST(FirstCharacters, CountsCharactersNotBytes) {
  EXPECT_EQ(first_chars(std::string(5000, 'a'), 4000), std::string(4000, 'a'));
  EXPECT_EQ(first_chars("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9");
  EXPECT_EQ(first_chars("a\tb\x01", 4000), "a\tb\x01");  // control characters stay
}

}  // namespace reports_test
}  // namespace vantor
