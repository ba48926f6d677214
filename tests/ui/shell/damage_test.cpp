/*
 * Checks the damage tracker against frames drawn by a headless GUI: each frame's draw data goes to
 * DamageTracker::update, which returns the rectangles to draw again, and restrict_draw_data cuts a
 * frame's commands down to given rectangles. The fixture keeps one tracker for a whole test, so
 * each frame is compared with the one drawn just before it, and the tests expect the first frame
 * after construction to come back whole.
 */
#include "ui/shell/damage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/headless_gui.h"
#include "ui/kit/text.h"
#include "ui/kit/widgets.h"

namespace vantor::ui {
namespace damage_test {

// One GUI and one tracker per test, so a test's earlier frames decide what its later ones report.
class Damage : public ::testing::Test {
 protected:
  // One frame of a small screen: a filled panel, a button and a line of text.
  std::vector<Rect> frame(const std::string& figure, bool whole = false) {
    std::vector<Rect> rects;
    gui.frame([&] {
      const Painter painter = window_painter();
      painter.list->AddRectFilled({0, 0}, {1120, 680}, opaque(palette::kBackground));
      button(Rect::from_size(800, 600, 200, 48), "play", "PLAY", {15, 4, ButtonStyle::kPrimary});
      paint_text_at(painter, 252, 300, {}, figure, 14, Family::Regular, text_colour(255), 0);
    });
    // With whole set the whole screen is expected back whatever changed; without it only what
    // differs from the last frame the tracker saw.
    rects = tracker.update(*ImGui::GetDrawData(), whole);
    return rects;
  }
  // True when any one rectangle holds the point; rectangles that only touch each other don't join
  // up.
  static bool covers(const std::vector<Rect>& rects, ImVec2 p) {
    return std::ranges::any_of(rects, [&](const Rect& r) { return r.contains(p); });
  }
  // Adds areas without taking out overlaps, so overlapping rectangles count twice and the sum is
  // an upper bound on the pixels.
  static float area(const std::vector<Rect>& rects) {
    float a = 0;
    for (const Rect& r : rects) a += r.width() * r.height();
    return a;
  }

  testing::HeadlessGui gui;
  DamageTracker tracker;
};

TEST_F(Damage, AnUnchangedFrameHasNothingToDrawAndAChangeOnlyItsTiles) {
  const std::vector<Rect> first = frame("412.5 MB of 3.1 GB");
  EXPECT_FLOAT_EQ(area(first), 1120.0f * 680.0f) << "the first frame is drawn whole";
  // A repeat must stay empty the second time too, not only right after the first frame.
  EXPECT_TRUE(frame("412.5 MB of 3.1 GB").empty());
  EXPECT_TRUE(frame("412.5 MB of 3.1 GB").empty());

  // One digit changes (412 to 413), so only the tiles under those glyphs should come back.
  const std::vector<Rect> changed = frame("413.5 MB of 3.1 GB");
  ASSERT_FALSE(changed.empty());
  EXPECT_TRUE(covers(changed, {260, 308}));
  EXPECT_FALSE(covers(changed, {900, 624})) << "the button did not change";
  // Eight tiles of kTile by kTile at most; since area counts overlaps twice, this bounds the
  // rectangles returned, not just the pixels.
  EXPECT_LE(area(changed), 8.0f * DamageTracker::kTile * DamageTracker::kTile);

  EXPECT_FLOAT_EQ(area(frame("413.5 MB of 3.1 GB", true)), 1120.0f * 680.0f) << "expose and resize draw whole";
}

TEST_F(Damage, RestrictedDrawDataKeepsOnlyTrianglesOfTheDamagedArea) {
  // Only primes the tracker; the frame below is cut down directly and never given to update.
  frame("a");
  // Around the text drawn at 252, 300; the accent box at 600 to 700 across lies well outside it.
  const Rect only{{224, 288}, {320, 320}};
  gui.frame([&] {
    const Painter painter = window_painter();
    painter.list->AddRectFilled({0, 0}, {1120, 680}, opaque(palette::kBackground));
    paint_text_at(painter, 252, 300, {}, "b", 14, Family::Regular, text_colour(255), 0);
    painter.list->AddRectFilled({600, 600}, {700, 650}, opaque(palette::kAccent));
  });
  ImDrawData& data = *ImGui::GetDrawData();
  restrict_draw_data(data, {only});
  int triangles = 0;
  for (int l = 0; l < data.CmdListsCount; ++l) {
    for (const ImDrawCmd& cmd : data.CmdLists[l]->CmdBuffer) {
      EXPECT_GE(cmd.ClipRect.x, only.min.x);
      EXPECT_GE(cmd.ClipRect.y, only.min.y);
      EXPECT_LE(cmd.ClipRect.z, only.max.x);
      EXPECT_LE(cmd.ClipRect.w, only.max.y);
      // Indices come in threes, one triangle each.
      triangles += static_cast<int>(cmd.ElemCount / 3);
    }
  }
  // The background's two triangles and the glyph's two; not the accent box far away.
  EXPECT_EQ(triangles, 4);
}

// Every part of what is drawn counts, down to one bit: a colour one step apart, a corner moved
// by a sixty-fourth of a pixel, other texture coordinates, another texture or clip rectangle.
TEST_F(Damage, EveryFieldOfATriangleCountsAsAChange) {
  struct Case {
    const char* name;
    std::function<void(ImDrawList*)> draw;
  };
  const auto image = [](ImDrawList* l, ImTextureID texture, ImVec2 uv_min, ImU32 colour, ImVec2 corner) {
    l->AddImage(texture, {300, 300}, corner, uv_min, {1, 1}, colour);
  };
  // Texture ids 7 and 8 only have to differ from each other for the comparison.
  const ImTextureID texture = reinterpret_cast<ImTextureID>(std::uintptr_t{7});
  const std::vector<Case> cases = {
      {"colour one step apart",
       [&](ImDrawList* l) {
         image(l, texture, {0, 0}, IM_COL32(10, 20, 31, 255), {340, 340});
       }},
      {"corner moved slightly",
       [&](ImDrawList* l) {
         // A sixty-fourth of a pixel past 340: 340 + 1/64 = 340.015625.
         image(l, texture, {0, 0}, IM_COL32(10, 20, 30, 255), {340.015625f, 340});
       }},
      {"other texture coordinates",
       [&](ImDrawList* l) {
         image(l, texture, {0, 0.5f}, IM_COL32(10, 20, 30, 255), {340, 340});
       }},
      {"other texture",
       [&](ImDrawList* l) {
         image(l, reinterpret_cast<ImTextureID>(std::uintptr_t{8}), {0, 0}, IM_COL32(10, 20, 30, 255), {340, 340});
       }},
      {"other clip rectangle",
       [&](ImDrawList* l) {
         // The clip rectangle ends at 339, short of the image's corner at 340, so only the
         // command's clip differs.
         l->PushClipRect({300, 300}, {339, 339});
         image(l, texture, {0, 0}, IM_COL32(10, 20, 30, 255), {340, 340});
         l->PopClipRect();
       }},
  };
  const auto draw = [&](const std::function<void(ImDrawList*)>& what) {
    gui.frame([&] { what(window_painter().list); });
    return tracker.update(*ImGui::GetDrawData(), false);
  };
  const auto base = [&](ImDrawList* l) { image(l, texture, {0, 0}, IM_COL32(10, 20, 30, 255), {340, 340}); };
  for (const Case& c : cases) {
    // Drawn twice so that the second is a repeat that must be empty, and each case then starts
    // from the same last frame.
    draw(base);
    EXPECT_TRUE(draw(base).empty()) << c.name;
    const std::vector<Rect> changed = draw(c.draw);
    // Inside the image, which spans 300 to 340 both ways.
    EXPECT_TRUE(covers(changed, {320, 320})) << c.name;
    EXPECT_FALSE(covers(changed, {900, 600})) << c.name;
  }
}

}  // namespace damage_test
}  // namespace vantor::ui
