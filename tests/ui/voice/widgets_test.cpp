// The voice widgets: the badge's text and size, the avatar's letter, the slider under the pointer
// and the compact button's width, drawn in a headless toolkit frame where it matters.
#include "ui/voice/widgets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ui/headless_gui.h"

namespace vantor::ui::voice {
namespace widgets_test {

using ui::testing::HeadlessGui;

TEST(CountBadge, TextIsTheCountUpTo99) {
  const struct {
    std::uint32_t count;
    const char* text;
  } cases[] = {{0, ""}, {1, "1"}, {9, "9"}, {99, "99"}, {100, "99+"}, {120, "99+"}, {4000000000u, "99+"}};
  for (const auto& c : cases) {
    EXPECT_EQ(count_badge_text(c.count), c.text) << c.count;
  }
}

// The horizontal extent of what `draw` adds to the frame's draw list; 0 when it adds nothing.
float drawn_width(HeadlessGui& gui, const std::function<void(const Painter&)>& draw) {
  float width = -1;
  gui.frame([&] {
    const Painter painter = window_painter();
    const int first = painter.list->VtxBuffer.Size;
    draw(painter);
    if (painter.list->VtxBuffer.Size == first) {
      width = 0;
      return;
    }
    float lo = 1e9f;
    float hi = -1e9f;
    for (int i = first; i < painter.list->VtxBuffer.Size; ++i) {
      lo = std::min(lo, painter.list->VtxBuffer[i].pos.x);
      hi = std::max(hi, painter.list->VtxBuffer[i].pos.x);
    }
    width = hi - lo;
  });
  return width;
}

TEST(CountBadge, IsAPillAtLeast18WideAndNothingForZero) {
  HeadlessGui gui;
  EXPECT_EQ(drawn_width(gui, [](const Painter& p) { count_badge(p, 500, 100, 0); }), 0);
  // The painter's anti-aliasing adds half a point on either side.
  constexpr float kFringe = 1;
  EXPECT_NEAR(drawn_width(gui, [](const Painter& p) { count_badge(p, 500, 100, 9); }), 18 + kFringe, 0.01);
  EXPECT_GT(drawn_width(gui, [](const Painter& p) { count_badge(p, 500, 100, 100); }), 18 + kFringe + 1);
}

TEST(AvatarLetter, FirstLetterOrDigitUpperCased) {
  const struct {
    const char* name;
    const char* letter;
  } cases[] = {
      {"bob", "B"},
      {"  7even", "7"},
      {"\u00e9lan", "\u00c9"},  // é -> É
      {"--zed", "Z"},
      {"!!!?", "?"},
      {"", "?"},
      {"\u00dfig", "SS"},              // ß has a two-letter upper case
      {"\u0661\u0662", "\u0661"},      // an Arabic-Indic digit
      {"\u2003\u03c9mega", "\u03a9"},  // after a wide space, ω -> Ω
      {"\xff\xfe"
       "abc",
       "A"},  // broken bytes are not letters
  };
  for (const auto& c : cases) {
    EXPECT_EQ(avatar_letter(c.name), c.letter) << c.name;
  }
}

TEST(VoiceSlider, ValueUnderThePointerReachesExactlyTheEnds) {
  const struct {
    float pointer;
    float value;
  } cases[] = {{90, 0}, {100, 0}, {150, 100}, {200, 200}, {260, 200}};
  for (const auto& c : cases) {
    EXPECT_EQ(slider_value_at(c.pointer, 100, 100, 0, 200), c.value) << c.pointer;
  }
}

// Presses on the slider at (x, y + 10), drags to `to_x` and gives the last change reported.
std::optional<float> drag(HeadlessGui& gui, float x, float to_x, float value, bool enabled) {
  std::optional<float> changed;
  const auto draw = [&] {
    const SliderResult r = voice_slider("test", 100, 200, 100, value, 0, 200, enabled, 5);
    if (r.changed) changed = r.value;
  };
  gui.mouse({x, 210}, false);
  gui.frame(draw);
  gui.mouse({x, 210}, true);
  gui.frame(draw);
  gui.mouse({to_x, 210}, true);
  gui.frame(draw);
  gui.frame(draw);
  gui.mouse({to_x, 210}, false);
  gui.frame(draw);
  return changed;
}

TEST(VoiceSlider, DraggedPastTheEndsGivesMinOrMaxAndADisabledOneNeverChanges) {
  HeadlessGui gui;
  EXPECT_EQ(drag(gui, 150, 400, 100, true), std::optional(200.0f));
  EXPECT_EQ(drag(gui, 150, -50, 100, true), std::optional(0.0f));
  EXPECT_EQ(drag(gui, 150, 400, 100, false), std::nullopt);
  // A press where the knob already is changes nothing.
  EXPECT_EQ(drag(gui, 150, 150, 100, true), std::nullopt);
}

TEST(VoiceSlider, OnlyAnEnabledOneTakesTheKeyboard) {
  HeadlessGui gui;
  std::vector<ImGuiID> chain;
  gui.frame([&] {
    (void)voice_slider("on", 100, 100, 100, 50, 0, 200, true, 5);
    (void)voice_slider("off", 100, 200, 100, 50, 0, 200, false, 5);
    chain = focus_chain();
  });
  EXPECT_EQ(chain, std::vector<ImGuiID>{widget_id("voice-slider", "on")});
}

TEST(CompactButton, DisabledStillGivesItsWidth) {
  HeadlessGui gui;
  float enabled = 0;
  float disabled = 0;
  bool clicked = false;
  gui.frame([&] {
    enabled = compact_button(100, 100, "a", "HEAR MYSELF", ButtonStyle::kSecondary).width;
    disabled = compact_button(100, 200, "b", "HEAR MYSELF", ButtonStyle::kDisabled).width;
  });
  EXPECT_GT(enabled, 26);
  EXPECT_EQ(enabled, disabled);
  clicked = gui.click({110, 210}, [&] { return compact_button(100, 200, "b", "HEAR MYSELF", 2).clicked; });
  EXPECT_FALSE(clicked);
  clicked = gui.click({110, 110}, [&] { return compact_button(100, 100, "a", "HEAR MYSELF", 1).clicked; });
  EXPECT_TRUE(clicked);
}

}  // namespace widgets_test
}  // namespace vantor::ui::voice
