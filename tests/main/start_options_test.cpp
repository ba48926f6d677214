/*
 * Checks how the launcher reads its start options: the name tables for start pages and preview
 * states, the command line's lookup rules, and the layout and content of the help text. The help
 * tests parse help_text() back into its columns. `described` gathers one option's description and
 * `split` cuts it into names. These are compared, in order, with ui::kPreviewStates and
 * ui::kPreviewVariants, so a state or variant the help does not list fails here.
 */
#include "main/start_options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "ui/preview/sample.h"

namespace vantor {
namespace start_options_test {

// Names match exactly and case-sensitively. Two names may give one page ("notes" and "patch_notes"
// both give 1), and a capitalised, empty or unknown name gives 255.
TEST(StartPage, Table) {
  const std::pair<const char*, std::uint8_t> cases[] = {
      {"play", 0},       {"notes", 1},        {"patch_notes", 1}, {"issues", 2},      {"known_issues", 2},
      {"bug", 3},        {"report_a_bug", 3}, {"settings", 5},    {"tournaments", 6}, {"voice", 7},
      {"team_voice", 7}, {"Settings", 255},   {"", 255},          {"foo", 255},
  };
  for (const auto& [name, page] : cases) EXPECT_EQ(start_page_from_name(name), page) << name;
}

// Same exact match for preview states: "Ready" and "ready " (trailing space) give 255 like an
// unknown name.
TEST(PreviewState, Table) {
  const std::pair<const char*, std::uint8_t> cases[] = {
      {"starting", 0},      {"sign_in", 1},        {"install", 7},     {"preparing", 8}, {"downloading", 9},
      {"paused", 10},       {"verifying", 11},     {"repairing", 12},  {"ready", 13},    {"update", 14},
      {"error_server", 15}, {"error_damaged", 16}, {"error_disk", 17}, {"problem", 18},  {"playing", 19},
      {"self_update", 20},  {"Ready", 255},        {"ready ", 255},    {"", 255},        {"bogus", 255},
  };
  for (const auto& [name, screen] : cases) EXPECT_EQ(ui::parse_ui_state(name), screen) << name;
}

// `has` and `value` look only at the first argument equal to the name. "--Version" is not
// "--version", and "--page=settings" is not "--page". `value` gives whatever argument follows the
// match, even another option, and nullopt when the match is the last argument.
TEST(CommandLine, FirstMatchExactValueNextArgument) {
  const CommandLine cl(
      {"launcher", "--page=settings", "--Version", "--page", "--variant", "--page", "tournaments", "--screenshot"});
  EXPECT_FALSE(cl.has("--version"));
  EXPECT_TRUE(cl.has("--page"));
  EXPECT_EQ(cl.value("--page"), "--variant");  // the argument right after the first match, whatever it is
  EXPECT_EQ(cl.value("--variant"), "--page");
  EXPECT_EQ(cl.value("--screenshot"), std::nullopt);  // last argument: not given

  // read_start_options keeps the same rules. "--page" reads "--variant", which names no page, so
  // page stays kNoPage. The variant takes "--page", and "--screenshot" at the end has nothing
  // after it.
  const auto options = read_start_options(cl);
  EXPECT_EQ(options.page, ui::kNoPage);
  EXPECT_EQ(options.variant, "--page");
  EXPECT_FALSE(options.screenshot.has_value());
  EXPECT_FALSE(options.minimized);

  // In this order each option has its value; "settings" gives page 5 as in the table above.
  const auto chosen =
      read_start_options(CommandLine({"l", "--minimized", "--page", "settings", "--screenshot", "/tmp/a.png"}));
  EXPECT_TRUE(chosen.minimized);
  EXPECT_EQ(chosen.page, 5);
  EXPECT_EQ(chosen.screenshot, std::filesystem::path("/tmp/a.png"));
}

// After the title line, every line stays within 120 characters. "  --version" has no description,
// so it is neither checked for columns nor counted among the five options.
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
    EXPECT_LE(line.size(), 120u) << line;
    if (line.starts_with("  --") && line != "  --version") {
      ++options;
      // Two spaces, the option padded to 21, then the description.
      ASSERT_GT(line.size(), 23u) << line;
      EXPECT_EQ(line[22], ' ') << line;
      EXPECT_NE(line[23], ' ') << line;
    } else if (line.starts_with("    ")) {
      ++continuations;
      // A continuation's text starts in the same column as an option's description.
      EXPECT_EQ(line.find_first_not_of(' '), 23u) << line;
    }
  }
  EXPECT_EQ(options, 5);
  EXPECT_GT(continuations, 9);
  EXPECT_EQ(last,
            "VANTOR_API overrides the API address (https only). Dev builds also have --mock-server and --autopilot "
            "<dir>.");
}

// The text an option's lines give after the option's own column: its description, read as one.
std::string described(std::string_view option) {
  std::istringstream lines(help_text());
  std::string line;
  std::string text;
  bool in = false;
  while (std::getline(lines, line)) {
    // Each line starting "  --" opens a new option. `in` is set only for the requested one, and
    // the trailing space keeps "--state" from matching a longer name that merely starts with it.
    if (line.starts_with("  --")) in = line.starts_with("  " + std::string(option) + " ");
    // Drops the 23-column option area and joins the lines with single spaces. Any later line
    // before the next option line is gathered too.
    if (in) text += (text.empty() ? "" : " ") + line.substr(23);
  }
  return text;
}

// Keeps empty pieces: "a, , b" split by ", " gives {"a", "", "b"}, and an empty text gives one
// empty string.
std::vector<std::string> split(std::string_view text, std::string_view by) {
  std::vector<std::string> parts;
  for (std::size_t at = 0;;) {
    const std::size_t next = text.find(by, at);
    // On the last piece next is npos, and substr clamps the length to the end of the text.
    parts.emplace_back(text.substr(at, next - at));
    if (next == std::string_view::npos) return parts;
    at = next + by.size();
  }
}

// Every state the preview knows, in its order, and nothing else.
TEST(Help, ListsEveryPreviewState) {
  const std::string text = described("--state");
  const std::string_view lead = "draw one of the design's states with sample data: ";
  ASSERT_TRUE(text.starts_with(lead)) << text;
  std::vector<std::string> known;
  for (const auto& state : ui::kPreviewStates) known.emplace_back(state.name);
  // The names must match kPreviewStates one to one, in order, with ", " between them and nothing
  // after.
  EXPECT_EQ(split(std::string_view(text).substr(lead.size()), ", "), known);
}

// Whether a name written short ("_email") goes on from `head` ("two_factor_app") to `name`: from
// the head itself or from a part of it before a '_'.
bool goes_on(std::string_view head, std::string_view written, std::string_view name) {
  // Tries the whole head first, then drops one '_' part at a time. Head "two_factor_app" with
  // "_email" tries "two_factor_app_email", then "two_factor_email", then "two_email", and then
  // returns false.
  for (std::string_view stem = head;;) {
    if (std::string(stem) + std::string(written) == name) return true;
    const std::size_t cut = stem.rfind('_');
    if (cut == std::string_view::npos) return false;
    stem = stem.substr(0, cut);
  }
}

// Every variant the preview knows, in its order, with the state (and page) it is meant for, and
// nothing else. A name written short ("_asking") goes on from the last name written whole in its
// group ("uninstall").
TEST(Help, ListsEveryPreviewVariantWithItsState) {
  const std::string text = described("--variant");
  const std::string_view lead = "with --state: a twist on its sample data, for the state named after it: ";
  ASSERT_TRUE(text.starts_with(lead)) << text;
  std::size_t next = 0;
  // Groups are separated by "; ", and each ends with " (state)" or " (state, --page page)".
  for (const std::string& group : split(std::string_view(text).substr(lead.size()), "; ")) {
    SCOPED_TRACE(group);
    // rfind takes the last " (", so only the final parenthesis is read as the state and page.
    const std::size_t open = group.rfind(" (");
    ASSERT_NE(open, std::string::npos);
    ASSERT_TRUE(group.ends_with(")"));
    // Strips " (" and ")". For "(ready, --page settings)" meant is {"ready", "settings"}.
    const std::vector<std::string> meant =
        split(std::string_view(group).substr(open + 2, group.size() - open - 3), ", --page ");
    // head starts empty in each group, so a short name never goes on from a name in an earlier
    // group.
    std::string head;
    for (const std::string& written : split(std::string_view(group).substr(0, open), ", ")) {
      ASSERT_LT(next, ui::kPreviewVariants.size()) << written;
      // Every name written, whole or short, takes the next variant in kPreviewVariants order.
      const ui::PreviewVariant& variant = ui::kPreviewVariants[next++];
      if (written.starts_with("_")) {
        EXPECT_TRUE(goes_on(head, written, variant.name)) << written << " after " << head << " for " << variant.name;
      } else {
        EXPECT_EQ(written, variant.name);
        head = written;
      }
      EXPECT_EQ(meant[0], variant.state) << variant.name;
      // Every variant in a group shares the group's state, and its page must be empty when the
      // group gives none.
      EXPECT_EQ(meant.size() > 1 ? meant[1] : "", variant.page) << variant.name;
    }
  }
  // No variant may be left unlisted after the last group.
  EXPECT_EQ(next, ui::kPreviewVariants.size());
}

}  // namespace start_options_test
}  // namespace vantor
