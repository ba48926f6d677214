#include "ui/kit/widgets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include "imgui_internal.h"
#include "ui/headless_gui.h"
#include "ui/kit/item_text.h"

namespace vantor::ui {
namespace widgets_test {

class WidgetsTest : public ::testing::Test {
 protected:
  testing::HeadlessGui gui;
  const Rect rect = Rect::from_size(100, 100, 160, 40);

  bool any_vertex_coloured(Colour colour) const {
    const ImDrawList* list = gui.list();
    for (int i = 0; i < list->VtxBuffer.Size; ++i) {
      if (list->VtxBuffer[i].col == colour) {
        return true;
      }
    }
    return false;
  }
};

TEST_F(WidgetsTest, OnlyEnabledButtonsClickAndShowAHand) {
  const struct {
    const char* name;
    std::uint8_t look;
    bool clicks;
  } cases[] = {{"primary", ButtonStyle::kPrimary, true},
               {"secondary", ButtonStyle::kSecondary, true},
               {"disabled", ButtonStyle::kDisabled, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ButtonStyle style{14, 2, c.look};
    EXPECT_EQ(gui.click(rect.centre(), [&] { return button(rect, c.name, "INSTALL", style); }), c.clicks);
    gui.frame([&] { button(rect, c.name, "INSTALL", style); });
    EXPECT_EQ(ImGui::GetMouseCursor() == ImGuiMouseCursor_Hand, c.clicks);
  }
}

// A click as a person makes it on each kind of kit control: the press, frames drawn while the
// button is held, the release. Over the control it clicks exactly once, on the release; let go
// elsewhere, or pressed elsewhere and let go over it, it clicks nothing. A row that opens a menu
// takes the secondary button by the same rule, and never as a primary click.
TEST_F(WidgetsTest, AHeldClickClicksOnceOnlyWhenPressedAndReleasedOverTheControl) {
  struct Kind {
    const char* name;
    ImVec2 on;
    std::function<bool()> draw;
    ImGuiMouseButton button = ImGuiMouseButton_Left;
  };
  // A menu's checkbox with its box at (200, 500), 20 high, and its label from 224.
  bool ticked = false;
  const auto menu_checkbox = [&] {
    ImGui::SetCursorScreenPos({200, 500});
    return checkbox_item("held", "Mute for me", ticked);
  };
  const Rect row = Rect::from_size(500, 100, 300, 36);
  const Kind kinds[] = {
      {"button", rect.centre(),
       [&] {
         return button(rect, "held", "INSTALL", {14, 2, ButtonStyle::kPrimary});
       }},
      {"link",
       {420, 306},
       [] { return link_button(400, 300, {}, "held", "Forgot password?", 13, Family::Regular, text_colour(255), 0); }},
      {"checkbox", {207, 407}, [] { return checkbox(200, 400, "Desktop shortcut", false, "held").clicked; }},
      {"menu checkbox on its box", {210, 510}, menu_checkbox},
      {"menu checkbox on its label", {250, 510}, menu_checkbox},
      {"row opening a menu, secondary button", row.centre(),
       [&] {
         const Sensed s = sense_area(
             row, widget_id("row", "held"), SenseKeys::Pointer,
             static_cast<int>(ImGuiButtonFlags_MouseButtonLeft) | static_cast<int>(ImGuiButtonFlags_MouseButtonRight));
         EXPECT_FALSE(s.clicked) << "a secondary click is no primary one";
         return s.secondary_clicked;
       },
       ImGuiMouseButton_Right},
  };
  const ImVec2 away{900, 600};
  enum class Gesture : std::uint8_t { Over, ReleasedOutside, PressedElsewhere };
  for (const Kind& kind : kinds) {
    for (const int held : {0, 1, 3, 60}) {
      for (const Gesture gesture : {Gesture::Over, Gesture::ReleasedOutside, Gesture::PressedElsewhere}) {
        SCOPED_TRACE(std::string(kind.name) + ", held " + std::to_string(held) + " frames, gesture " +
                     std::to_string(static_cast<int>(gesture)));
        int clicks = 0;
        const auto run_frame = [&] { gui.frame([&] { clicks += kind.draw() ? 1 : 0; }); };
        const ImVec2 press_at = gesture == Gesture::PressedElsewhere ? away : kind.on;
        const ImVec2 release_at = gesture == Gesture::Over              ? kind.on
                                  : gesture == Gesture::ReleasedOutside ? away
                                                                        : kind.on;
        gui.click_frames(press_at, run_frame, held, release_at, kind.button);
        gui.mouse(away, false);
        run_frame();
        EXPECT_EQ(clicks, gesture == Gesture::Over ? 1 : 0);
      }
    }
  }
}

TEST_F(WidgetsTest, KeyboardFocusDrawsTheRingAndActivationClicks) {
  const Rect other = Rect::from_size(300, 100, 160, 40);
  bool clicked = false;
  auto draw = [&] {
    clicked |= button(rect, "first", "FIRST", {14, 2, ButtonStyle::kPrimary});
    button(other, "second", "SECOND", {14, 2, ButtonStyle::kSecondary});
  };
  gui.frame(draw);
  gui.press(ImGuiKey_DownArrow);  // the toolkit's keyboard navigation reaches the first button
  gui.frame(draw);
  gui.frame(draw);
  ASSERT_TRUE(has_keyboard_focus(widget_id("btn", "first")));
  EXPECT_TRUE(any_vertex_coloured(focus_colour()));
  EXPECT_FALSE(clicked);
  gui.press(ImGuiKey_Space);
  gui.frame(draw);
  gui.frame(draw);
  EXPECT_TRUE(clicked);
}

TEST_F(WidgetsTest, DisabledAreasFadeWhatThePainterDraws) {
  const Colour accent = opaque(palette::kAccent);
  gui.frame([&] { button(rect, "faded", "PLAY", {14, 2, ButtonStyle::kPrimary}); });
  EXPECT_TRUE(any_vertex_coloured(accent));
  gui.frame([&] {
    ImGui::BeginDisabled(true);
    button(rect, "faded", "PLAY", {14, 2, ButtonStyle::kPrimary});
    ImGui::EndDisabled();
  });
  EXPECT_FALSE(any_vertex_coloured(accent));
  const auto alpha = static_cast<std::uint8_t>(255 * ImGui::GetStyle().DisabledAlpha + 0.5f);
  EXPECT_TRUE(any_vertex_coloured(colour_with_alpha(palette::kAccent, alpha)));
}

TEST_F(WidgetsTest, SecondaryBorderDependsOnSizeAndHover) {
  const struct {
    const char* name;
    float size;
    bool hovered;
    std::uint8_t alpha;
  } cases[] = {{"small at rest", 12, false, 77}, {"small hovered", 12, true, 176}, {"large at rest", 14, false, 128}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gui.mouse(c.hovered ? rect.centre() : ImVec2{900, 600}, false);
    gui.frame([&] { button(rect, "border", "CHANGE", {c.size, 2.5f, ButtonStyle::kSecondary}); });
    gui.frame([&] { button(rect, "border", "CHANGE", {c.size, 2.5f, ButtonStyle::kSecondary}); });
    for (std::uint8_t alpha : {77, 128, 176}) {
      EXPECT_EQ(any_vertex_coloured(text_colour(alpha)), alpha == c.alpha) << int{alpha};
    }
  }
}

TEST_F(WidgetsTest, ButtonWidthIsTheLabelPlusSpacingAndPadding) {
  gui.frame([&] {
    EXPECT_FLOAT_EQ(button_width("", {12, 2.5f, ButtonStyle::kSecondary}), 38.5f);
    for (std::string_view label : {"OK", "VERIFY FILES", "PLAY OFFLINE"}) {
      SCOPED_TRACE(label);
      const float tight = button_width(label, {12, 0, ButtonStyle::kPrimary});
      const float spaced = button_width(label, {12, 2.5f, ButtonStyle::kPrimary});
      // The spacing follows every character and is added once more for balance.
      EXPECT_NEAR(spaced - tight, 2.5f * static_cast<float>(label.size() + 1), 1e-3);
      EXPECT_GT(tight, 36);
    }
  });
}

TEST_F(WidgetsTest, CheckboxReportsItsFullWidthAndItsLabelClicks) {
  const std::string label = "Create a desktop shortcut";
  const Galley galley = layout_text(current_fonts(), label, 13, Family::Regular, 0, 0, false, 0, std::nullopt);
  CheckboxResult result;
  gui.frame([&] { result = checkbox(200, 300, label, false, "desktop"); });
  EXPECT_FLOAT_EQ(result.width, galley.size.x + 23);
  const struct {
    const char* name;
    ImVec2 at;
    bool clicks;
  } cases[] = {{"box", {207, 307}, true},
               {"label", {200 + 23 + galley.size.x / 2, 305}, true},
               {"past the label", {200 + result.width + 10, 305}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(gui.click(c.at, [&] { return checkbox(200, 300, label, false, "desktop").clicked; }), c.clicks);
  }
}

TEST_F(WidgetsTest, TextFieldKeepsItsCharacterLimit) {
  std::string text;
  const Rect field = Rect::from_size(100, 100, 300, 40);
  auto draw = [&] { text_field(field, "bug-title", text, false, 14, 12, std::nullopt, "Title", 10); };
  request_text_focus("bug-title");
  gui.frame(draw);
  gui.frame(draw);
  gui.type("abcdefghijklmnop");
  gui.frame(draw);
  EXPECT_EQ(text, "abcdefghij");
}

TEST_F(WidgetsTest, AFieldReachedWithTheKeyboardShowsOnlyItsOwnOutline) {
  std::string text;
  const Rect field = Rect::from_size(100, 100, 300, 40);
  auto draw = [&] { text_field(field, "name", text, false, 14, 12, std::nullopt, "Name", 100); };
  gui.frame(draw);
  gui.frame([&] {
    draw();
    move_keyboard_focus(false);  // Tab
  });
  gui.frame(draw);
  gui.frame(draw);
  ASSERT_TRUE(has_keyboard_focus(text_field_id("name")));
  bool outline = false;
  bool elsewhere = false;
  for (const ImDrawVert& v : gui.list()->VtxBuffer) {
    if (v.col != opaque(palette::kAccent)) continue;
    (field.grown(1).contains(v.pos) ? outline : elsewhere) = true;
  }
  EXPECT_TRUE(outline);
  EXPECT_FALSE(elsewhere);  // no second frame around the edit inside
}

// A region 200 high holding a text field, a button, a slider, a button and a text field, most
// of them below its visible part. Each Tab brings the control it reaches into view whole with
// its focus frame, scrolling only when the control was not shown and then only to the edge;
// Shift+Tab back to the top scrolls back up.
TEST_F(WidgetsTest, KeyboardFocusScrollsItsControlIntoView) {
  constexpr ButtonStyle kStyle{14, 2, ButtonStyle::kSecondary};
  const Rect region = Rect::from_size(100, 100, 300, 200);
  const float tops[] = {20, 90, 260, 420, 560};  // where each control lies in the region
  const ImGuiID ids[] = {text_field_id("top"), widget_id("btn", "near"), widget_id("scroll-test", "slider"),
                         widget_id("btn", "far"), text_field_id("bottom")};
  std::string top_text;
  std::string bottom_text;
  float scroll = 0;
  ImRect view;
  Rect controls[5];
  auto draw = [&] {
    ImGui::SetCursorScreenPos(region.min);
    ImGui::BeginChild("scrolling", {region.width(), region.height()}, false, ImGuiWindowFlags_NoBackground);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    for (int i = 0; i < 5; ++i) {
      controls[i] = Rect::from_size(origin.x + 20, origin.y + tops[i], 200, 40);
    }
    text_field(controls[0], "top", top_text, false, 14, 12, std::nullopt, "", 100);
    button(controls[1], "near", "NEAR", kStyle);
    (void)slider_keys(ids[2], controls[2], true);
    button(controls[3], "far", "FAR", kStyle);
    text_field(controls[4], "bottom", bottom_text, false, 14, 12, std::nullopt, "", 100);
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy({region.width(), 640});
    scroll = ImGui::GetScrollY();
    view = ImGui::GetCurrentWindow()->InnerClipRect;
    ImGui::EndChild();
  };
  const auto shown_whole = [&](const Rect& r) {
    return r.min.y >= view.Min.y && r.max.y <= view.Max.y && r.min.x >= view.Min.x && r.max.x <= view.Max.x;
  };
  gui.frame(draw);
  const auto step = [&](bool backwards, int reaches) {
    SCOPED_TRACE(::testing::Message() << (backwards ? "Shift+Tab to " : "Tab to ") << reaches);
    const bool was_shown = shown_whole(controls[reaches].grown(3));
    const float scroll_before = scroll;
    gui.frame([&] {
      draw();
      move_keyboard_focus(backwards);
    });
    gui.frame(draw);
    gui.frame(draw);
    ASSERT_TRUE(has_keyboard_focus(ids[reaches]));
    const Rect& control = controls[reaches];
    EXPECT_TRUE(shown_whole(control.grown(3)));  // the widest focus ring drawn here
    if (was_shown) {
      EXPECT_EQ(scroll, scroll_before);
    } else {  // just enough: the control lies within a ring's reach of the edge it came in by
      EXPECT_LE(std::min(control.min.y - view.Min.y, view.Max.y - control.max.y), 4);
    }
  };
  for (int i = 0; i < 5; ++i) {
    step(false, i);
  }
  EXPECT_GT(scroll, 0);
  for (int i = 3; i >= 0; --i) {
    step(true, i);
  }
}

TEST_F(WidgetsTest, OpenPathEditorAppliesTheTrimmedPathOnEnter) {
  std::optional<std::string> path_edit = "  /games/vantor  ";
  bool moves = false;
  const Rect row = Rect::from_size(252, 200, 500, 44);
  const Rect ok = Rect::from_size(760, 200, 90, 44);
  PathEditorIntent intent;
  auto draw = [&] { intent = path_editor({path_edit, moves}, row, ok, "/old", false, false); };
  gui.frame(draw);
  gui.frame(draw);
  EXPECT_EQ(intent.kind, PathEditorIntent::Kind::None);
  gui.press_enter();
  gui.frame(draw);
  EXPECT_EQ(intent.kind, PathEditorIntent::Kind::Apply);
  EXPECT_EQ(intent.path, "/games/vantor");
}

// OK applies the typed path as Enter does, however long it is held: the edit takes the
// keyboard back only once OK is let go.
TEST_F(WidgetsTest, OpenPathEditorAppliesTheTrimmedPathOnOk) {
  const Rect row = Rect::from_size(252, 200, 500, 44);
  const Rect ok = Rect::from_size(760, 200, 90, 44);
  for (const int held : {0, 1, 3, 60}) {
    SCOPED_TRACE(held);
    std::optional<std::string> path_edit = "  /games/vantor  ";
    bool moves = false;
    int applied = 0;
    std::string path;
    auto draw = [&] {
      const PathEditorIntent intent = path_editor({path_edit, moves}, row, ok, "/old", false, false);
      if (intent.kind == PathEditorIntent::Kind::Apply) {
        ++applied;
        path = intent.path;
      }
    };
    gui.frame(draw);
    gui.click_frames(
        ok.centre(), [&] { gui.frame(draw); }, held);
    gui.frame(draw);
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(path, "/games/vantor");
    EXPECT_EQ(ImGui::GetActiveID(), text_field_id("pathedit")) << "the edit has the keyboard again";
  }
}

TEST_F(WidgetsTest, PathEditorOfTheOtherKindShowsTheClosedRow) {
  std::optional<std::string> path_edit = "/games";
  bool moves = true;  // a MOVE editor is open
  const Rect row = Rect::from_size(252, 200, 500, 44);
  const Rect change = Rect::from_size(760, 200, 90, 44);
  bool picked = gui.click(change.centre(), [&] {
    return path_editor({path_edit, moves}, row, change, "/old", false, false).kind == PathEditorIntent::Kind::Pick;
  });
  EXPECT_TRUE(picked);
  EXPECT_TRUE(moves);  // the open editor is left alone
}

// The closed row shows a folder too long for its box without its middle, and whole in a tooltip
// while the pointer is over it; a folder that fits needs none.
TEST_F(WidgetsTest, AClosedPathTooLongForItsBoxShowsWholeUnderThePointer) {
  const Rect row = Rect::from_size(252, 200, 418, 40);
  const Rect change = Rect::from_size(678, 200, 94, 40);
  const std::string long_folder = "/media/rook/" + std::string(160, 'v') + "/Vantor";
  for (const std::string& folder : {std::string("/home/rook/Games/Vantor"), long_folder}) {
    SCOPED_TRACE(folder.size());
    std::optional<std::string> closed;
    bool moves = false;
    gui.mouse(row.centre(), false);
    for (int i = 0; i < 3; ++i)
      gui.frame([&] { (void)path_editor({closed, moves}, row, change, folder, false, false); });
    const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    EXPECT_EQ(tip != nullptr && tip->Active, folder == long_folder);
    gui.mouse({-1, -1}, false);
    gui.frame([] {});
  }
}

}  // namespace widgets_test
}  // namespace vantor::ui
