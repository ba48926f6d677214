// The side-page frame's pieces and the two list pages' decisions.
#include "ui/pages/side_page.h"

#include <gtest/gtest.h>

#include "../headless_gui.h"
#include "ui/kit/text.h"
#include "ui/pages/lists.h"

namespace vantor::ui::pages {
namespace side_page_test {

// Ten points a character, whatever the style: the arithmetic shows plainly.
float ten_per_character(std::string_view label, ButtonStyle) {
  return 10.0f * static_cast<float>(label.size());
}

// Traced through ten_per_character: "BACK" measures 40 yet gets the 200-wide large button from 892
// to 1092, while 30 characters measure 300 and start at 792. With two buttons, the 12-character
// first one is a 120-wide smaller button ending 24 left of the large one. The status width runs
// from 252 to 24 short of the leftmost button, or the full 840 with none.
TEST(ActionBar, ButtonsLineUpFromTheRightAroundTheMiddleLine) {
  const struct {
    const char* name;
    std::vector<BarButton> buttons;
    std::vector<Rect> rects;
    std::vector<float> sizes;
    float status_width;
  } cases[] = {
      {"none", {}, {}, {}, 840},
      // A short label still makes the large button 200 wide.
      {"one", {{"BACK"}}, {{{892, 606.5f}, {1092, 658.5f}}}, {15}, 892 - 24 - 252},
      {"one long", {{"A VERY LONG LABEL FOR A BUTTON"}}, {{{792, 606.5f}, {1092, 658.5f}}}, {15}, 792 - 24 - 252},
      {"two",
       {{"REPORT A BUG"}, {"BACK TO PLAY"}},
       {{{748, 608.5f}, {868, 656.5f}}, {{892, 606.5f}, {1092, 658.5f}}},
       {12, 15},
       748 - 24 - 252},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BarLayout layout = layout_action_bar(c.buttons, ten_per_character);
    ASSERT_EQ(layout.buttons.size(), c.rects.size());
    for (std::size_t i = 0; i < c.rects.size(); ++i) {
      EXPECT_EQ(layout.buttons[i].rect, c.rects[i]) << i;
      EXPECT_EQ(layout.buttons[i].style.size, c.sizes[i]);
      // Letter spacing follows the size: 4 for the size-15 large button, 2.5 for the size-12 one.
      EXPECT_EQ(layout.buttons[i].style.letter_spacing, c.sizes[i] == 15 ? 4.0f : 2.5f);
      // The 52-high and 48-high buttons both centre on y 632.5, so mixed sizes share one middle
      // line.
      EXPECT_FLOAT_EQ(layout.buttons[i].rect.centre().y, 632.5f);
    }
    EXPECT_FLOAT_EQ(layout.status_width, c.status_width);
  }
}

// A disabled look on the entry is carried through, while a lone button still gets the large
// 52-high rect.
TEST(ActionBar, TheLookComesFromTheEntryAndTheSizeDoesNot) {
  const BarButton buttons[] = {{"SEND", ButtonStyle::kDisabled}};
  const BarLayout layout = layout_action_bar(buttons, ten_per_character);
  EXPECT_EQ(layout.buttons[0].style.look, ButtonStyle::kDisabled);
  EXPECT_EQ(layout.buttons[0].rect.height(), 52);
}

// Only a count of exactly one takes the singular word; zero is plural, and 12345 is grouped as
// 12,345. The two status helpers put that count text before a middle dot and a fixed phrase.
TEST(CountText, OneIsSingularAndEveryOtherCountIsGrouped) {
  const struct {
    std::size_t count;
    const char* text;
  } cases[] = {{0, "0 builds"}, {1, "1 build"}, {2, "2 builds"}, {12345, "12,345 builds"}};
  for (const auto& c : cases) EXPECT_EQ(count_text(c.count, "build", "builds"), c.text);
  EXPECT_EQ(patch_notes_status(0), "0 builds \u00b7 read from the server, so new notes need no launcher update");
  EXPECT_EQ(known_issues_status(1), "1 known issue \u00b7 the list comes from the server");
  EXPECT_EQ(known_issues_status(3), "3 known issues \u00b7 the list comes from the server");
}

// Recognised statuses get their own colour and a capitalised label with underscores turned to
// spaces; anything else, a different case of a known name included, keeps that label in the muted
// colour, and an empty status gives an empty label.
TEST(IssueBadge, KnownStatusesHaveTheirColoursAndOthersTheirOwnWordsInGrey) {
  const struct {
    const char* status;
    const char* label;
    Rgb colour;
  } cases[] = {
      {"investigating", "INVESTIGATING", palette::kOrange},
      {"fix_coming", "FIX COMING", palette::kAccent},
      {"fixed", "FIXED", palette::kGreen},
      {"waiting_on_partner", "WAITING ON PARTNER", palette::kMuted},
      {"Fixed", "FIXED", palette::kMuted},  // the known names are exact
      {"", "", palette::kMuted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    const StatusBadge badge = issue_badge(c.status);
    EXPECT_EQ(badge.label, c.label);
    EXPECT_EQ(badge.colour.r, c.colour.r);
    EXPECT_EQ(badge.colour.g, c.colour.g);
    EXPECT_EQ(badge.colour.b, c.colour.b);
  }
}

TEST(PatchNotes, HeaderDateAndTheInstalledBuild) {
  // A date of zero or below is left out, so the header is just the build; a positive date adds a
  // middle dot and the day.
  EXPECT_EQ(patch_note_header({.version = "0.9.1", .date = 0}), "BUILD 0.9.1");
  EXPECT_EQ(patch_note_header({.version = "0.9.1", .date = -5}), "BUILD 0.9.1");
  EXPECT_EQ(patch_note_header({.version = "0.9.1", .date = 1'762'905'600}), "BUILD 0.9.1 \u00b7 12 NOV 2025");

  // A note counts as installed only while something is installed and its version matches the
  // installed one exactly, case included.
  EngineState state;
  state.installed = true;
  state.installed_version = "0.9.0-beta";
  EXPECT_TRUE(is_installed_note({.version = "0.9.0-beta"}, state));
  EXPECT_FALSE(is_installed_note({.version = "0.9.0-BETA"}, state));
  state.installed = false;
  EXPECT_FALSE(is_installed_note({.version = "0.9.0-beta"}, state));
}

TEST(KnownIssues, CardHeightAndUpdateLine) {
  // The second call's sum shows the parts: 14 above, the 40 title, a 6 gap, the 18.85 body, 24
  // more with the flag set, and 14 below.
  EXPECT_EQ(issue_card_height(20, std::nullopt, false), 48);  // 28 plus the title
  EXPECT_EQ(issue_card_height(40, 18.85f, true), 14 + 40 + 6 + 18.85f + 24 + 14);
  // An update time of zero gives no line; 10800 seconds before now reads as 3 H.
  EXPECT_FALSE(issue_update_text({.updated = 0}, 1000).has_value());
  EXPECT_EQ(issue_update_text({.updated = 100000 - 3 * 3600}, 100000), "UPDATED 3 H AGO");
}

// The drawing helpers against the real fonts.
class FrameHelpers : public ::testing::Test {
 protected:
  testing::HeadlessGui gui;
};

// The paragraph started at x 252 spans 836 across; an indent of 14 keeps that width but wraps at
// 822, so its height must equal the same text laid out at 822.
TEST_F(FrameHelpers, AnEmptyBadgeIsFourteenByTwentyAndAParagraphIndentNarrowsItsWrap) {
  float empty = 0;
  Rect plain;
  Rect indented;
  float wrapped_at_822 = 0;
  const std::string long_text(400, 'w');
  gui.frame([&] {
    empty = draw_badge(500, 100, "", palette::kMuted);
    ImGui::SetCursorScreenPos({252, 200});
    // Zero item spacing makes the second paragraph start exactly where the first ends, which the
    // min.y check relies on.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0, 0});
    plain = wrapped_paragraph("short", {});
    indented = wrapped_paragraph(long_text, {.indent = 14});
    ImGui::PopStyleVar();
    // Measured in the same frame with the regular family at size 13, matching the indented
    // paragraph's text exactly.
    wrapped_at_822 = layout_text(current_fonts(), long_text, 13, Family::Regular, 0, 0, true, 822, {}).size.y;
  });
  EXPECT_EQ(empty, 14);
  EXPECT_EQ(plain.min.x, 252);
  EXPECT_EQ(plain.width(), 836);
  EXPECT_EQ(indented.min.y, plain.max.y);  // the paragraphs follow each other in the layout
  EXPECT_EQ(indented.width(), 836);
  EXPECT_FLOAT_EQ(indented.height(), wrapped_at_822);
}

}  // namespace side_page_test
}  // namespace vantor::ui::pages
