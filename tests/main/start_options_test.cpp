#include "main/start_options.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vantor {
namespace start_options_test {

TEST(StartPage, Table) {
  const std::pair<const char*, std::uint8_t> cases[] = {
      {"play", 0},       {"notes", 1},        {"patch_notes", 1}, {"issues", 2},      {"known_issues", 2},
      {"bug", 3},        {"report_a_bug", 3}, {"settings", 5},    {"tournaments", 6}, {"voice", 7},
      {"team_voice", 7}, {"Settings", 255},   {"", 255},          {"foo", 255},
  };
  for (const auto& [name, page] : cases) EXPECT_EQ(start_page_from_name(name), page) << name;
}

TEST(PreviewState, Table) {
  const std::pair<const char*, std::uint8_t> cases[] = {
      {"starting", 0},      {"sign_in", 1},        {"install", 7},     {"preparing", 8}, {"downloading", 9},
      {"paused", 10},       {"verifying", 11},     {"repairing", 12},  {"ready", 13},    {"update", 14},
      {"error_server", 15}, {"error_damaged", 16}, {"error_disk", 17}, {"problem", 18},  {"playing", 19},
      {"self_update", 20},  {"Ready", 255},        {"ready ", 255},    {"", 255},        {"bogus", 255},
  };
  for (const auto& [name, screen] : cases) EXPECT_EQ(ui::parse_ui_state(name), screen) << name;
}

TEST(CommandLine, FirstMatchExactValueNextArgument) {
  const CommandLine cl(
      {"launcher", "--page=settings", "--Version", "--page", "--variant", "--page", "tournaments", "--screenshot"});
  EXPECT_FALSE(cl.has("--version"));
  EXPECT_TRUE(cl.has("--page"));
  EXPECT_EQ(cl.value("--page"), "--variant");  // the argument right after the first match, whatever it is
  EXPECT_EQ(cl.value("--variant"), "--page");
  EXPECT_EQ(cl.value("--screenshot"), std::nullopt);  // last argument: not given

  const auto options = read_start_options(cl);
  EXPECT_EQ(options.page, ui::kNoPage);
  EXPECT_EQ(options.variant, "--page");
  EXPECT_FALSE(options.screenshot.has_value());
  EXPECT_FALSE(options.minimized);

  const auto chosen =
      read_start_options(CommandLine({"l", "--minimized", "--page", "settings", "--screenshot", "/tmp/a.png"}));
  EXPECT_TRUE(chosen.minimized);
  EXPECT_EQ(chosen.page, 5);
  EXPECT_EQ(chosen.screenshot, std::filesystem::path("/tmp/a.png"));
}

TEST(Help, OptionsInTheirColumns) {
  std::istringstream lines(help_text());
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "Vantor launcher 1.0.15");
  int options = 0;
  int continuations = 0;
  std::string last;
  while (std::getline(lines, line)) {
    last = line;
    if (line.starts_with("  --") && line != "  --version") {
      ++options;
      // Two spaces, the option padded to 21, then the description.
      ASSERT_GT(line.size(), 23u) << line;
      EXPECT_EQ(line[22], ' ') << line;
      EXPECT_NE(line[23], ' ') << line;
    } else if (line.starts_with("    ")) {
      ++continuations;
      EXPECT_EQ(line.find_first_not_of(' '), 23u) << line;
    }
  }
  EXPECT_EQ(options, 5);
  EXPECT_EQ(continuations, 9);
  EXPECT_EQ(last,
            "VANTOR_API overrides the API address (https only). Dev builds also have --mock-server and --autopilot "
            "<dir>.");
}

}  // namespace start_options_test
}  // namespace vantor
