// The toolkit's own items with the kit's words: what a player's text shows as in them, and
// where the words go, in real frames of the toolkit.
#include "ui/kit/item_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <span>
#include <string>

#include "imgui.h"
#include "imgui_internal.h"
#include "ui/headless_gui.h"

namespace vantor::ui {
namespace item_text_test {

// How many glyphs of `galley` the vertices hold, by the texels of each one's first corner.
int glyphs_in(std::span<const ImDrawVert> vertices, const Galley& galley) {
  return static_cast<int>(std::ranges::count_if(galley.quads, [&](const Galley::Quad& q) {
    return std::ranges::any_of(vertices, [&](const ImDrawVert& v) { return v.uv.x == q.uv0.x && v.uv.y == q.uv0.y; });
  }));
}

// A device or channel name is shown whole in every item, "##" and "%" included: the toolkit
// would read the first as the end of the label and the second as a format.
TEST(ItemText, APlayersTextShowsWholeInEveryItem) {
  testing::HeadlessGui gui;
  constexpr std::string_view kName = "Mic 100% ##2 (USB)";
  int value = 50;
  bool ticked = false;
  const struct {
    const char* name;
    std::function<void()> draw;
  } cases[] = {
      {"a text", [&] { text_item(kName); }},
      {"a list row", [&] { selectable_row("row", kName, false); }},
      {"a button", [&] { text_button("button", kName); }},
      {"a checkbox", [&] { checkbox_item("box", kName, ticked); }},
      {"a slider's value",
       [&] { slider_item("slider", "Volume", value, 0, 200, [&](int) { return std::string(kName); }); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int drawn = 0;
    Galley label;
    gui.frame([&] {
      ImDrawList& list = *ImGui::GetWindowDrawList();
      const int before = list.VtxBuffer.Size;
      c.draw();
      label = item_galley(kName);
      // Only what the item drew.
      drawn = glyphs_in(
          std::span<const ImDrawVert>(list.VtxBuffer.Data + before, list.VtxBuffer.Data + list.VtxBuffer.Size), label);
    });
    EXPECT_EQ(static_cast<std::size_t>(drawn), label.quads.size());
    EXPECT_GE(drawn, 13);  // "##", "%" and the rest, without the spaces
  }
}

// A text in a popup wraps where the toolkit's own would: at the pushed wrap position.
TEST(ItemText, ATextWrapsAtThePushedWrapPosition) {
  testing::HeadlessGui gui;
  constexpr std::string_view kNote = "Your servers can\u2019t be shown right now, the launcher tries again later.";
  Rect wrapped;
  Rect whole;
  gui.frame([&] {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 120);
    wrapped = text_item(kNote);
    ImGui::PopTextWrapPos();
    whole = text_item(kNote);
  });
  EXPECT_LE(wrapped.width(), 120);
  EXPECT_GE(wrapped.height(), 3 * ImGui::GetFontSize());
  EXPECT_GT(whole.width(), 200);
  EXPECT_EQ(whole.height(), ImGui::GetFontSize());
  EXPECT_EQ(whole.min.y, wrapped.max.y + ImGui::GetStyle().ItemSpacing.y) << "the next item stands below it";
}

// A checkbox's box lights while the pointer is over the box or its label, and shows the press
// while held there; beside them it stays at rest.
TEST(ItemText, PointingAtACheckboxsLabelLightsItsBox) {
  testing::HeadlessGui gui;
  const Rect box = Rect::from_size(200, 500, 20, 20);  // the box, as high as a frame
  const struct {
    const char* name;
    ImVec2 at;
    bool down;
    ImGuiCol fill;
  } cases[] = {
      {"on the box", {210, 510}, false, ImGuiCol_FrameBgHovered},
      {"on the label", {250, 510}, false, ImGuiCol_FrameBgHovered},
      {"pressed on the label", {250, 510}, true, ImGuiCol_FrameBgActive},
      {"past the label", {400, 510}, false, ImGuiCol_FrameBg},
      {"above the label", {250, 490}, false, ImGuiCol_FrameBg},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool ticked = false;
    Colour wanted = 0;
    int filled = 0;
    gui.mouse({0, 0}, false);
    const auto frame = [&] {
      gui.frame([&] {
        ImGui::SetCursorScreenPos(box.min);
        checkbox_item("mute", "Mute for me", ticked);
        wanted = ImGui::GetColorU32(c.fill);
        const ImDrawList& list = *ImGui::GetWindowDrawList();
        filled = static_cast<int>(std::ranges::count_if(
            list.VtxBuffer, [&](const ImDrawVert& v) { return v.col == wanted && box.grown(1).contains(v.pos); }));
      });
    };
    frame();
    gui.mouse(c.at, false);
    frame();
    gui.mouse(c.at, c.down);
    frame();
    frame();
    EXPECT_GE(filled, 4) << "the box's fill";
    gui.mouse({0, 0}, false);
    frame();
    EXPECT_FALSE(ticked) << "only a release over it ticks";
  }
}

// Ctrl+click on a slider puts the toolkit's typed-number field in its place, on the value,
// selected, so that what is typed replaces it; the value painted on the slider stays off the
// field while it stands in, and comes back with the typed number once Enter hands it over.
TEST(ItemText, ASlidersTypedNumberFieldOpensOnTheValueSelectedWithNothingPaintedOverIt) {
  testing::HeadlessGui gui;
  int value = 100;
  bool changed = false;
  ImGuiID id = 0;
  int percents = 0;  // "%" glyphs the slider drew: only its painted value has one
  const auto frame = [&] {
    gui.frame([&] {
      ImDrawList& list = *ImGui::GetWindowDrawList();
      const int before = list.VtxBuffer.Size;
      ImGui::SetCursorScreenPos({100, 100});
      ImGui::SetNextItemWidth(170);
      changed |= slider_item("volume", "Volume", value, 0, 200, [](int v) { return std::to_string(v) + " %"; });
      id = ImGui::GetID("##volume");
      percents = glyphs_in(
          std::span<const ImDrawVert>(list.VtxBuffer.Data + before, list.VtxBuffer.Data + list.VtxBuffer.Size),
          item_galley("%"));
    });
  };
  const auto field_text = [&] {
    const ImGuiInputTextState* state = ImGui::GetInputTextState(id);
    return state == nullptr ? std::string("(none)") : std::string(state->TextA.Data, state->CurLenA);
  };
  frame();
  EXPECT_EQ(percents, 1) << "the value at rest";

  ImGuiIO& io = ImGui::GetIO();
  io.KeyCtrl = true;
  gui.click_frames({185, 110}, frame);
  io.KeyCtrl = false;
  frame();
  ASSERT_TRUE(ImGui::TempInputIsActive(id)) << "the typed-number field stands in";
  EXPECT_EQ(field_text(), "100");
  const ImGuiInputTextState* state = ImGui::GetInputTextState(id);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(std::min(state->Stb.select_start, state->Stb.select_end), 0);
  EXPECT_EQ(std::max(state->Stb.select_start, state->Stb.select_end), 3) << "the whole value selected";
  EXPECT_EQ(percents, 0) << "nothing painted over the field";

  io.AddInputCharacter('5');
  io.AddInputCharacter('0');
  frame();
  EXPECT_EQ(field_text(), "50") << "the typed number replaced the selected value";
  EXPECT_EQ(percents, 0) << "nothing painted over the field";

  gui.press_enter();
  frame();
  frame();
  EXPECT_FALSE(ImGui::TempInputIsActive(id));
  EXPECT_TRUE(changed);
  EXPECT_EQ(value, 50);
  EXPECT_EQ(percents, 1) << "the value painted again";
}

}  // namespace item_text_test
}  // namespace vantor::ui
