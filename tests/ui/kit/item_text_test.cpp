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

}  // namespace item_text_test
}  // namespace vantor::ui
