#include "ui/shell/damage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ui/headless_gui.h"
#include "ui/kit/text.h"
#include "ui/kit/widgets.h"

namespace vantor::ui {
namespace {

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
    rects = tracker.update(*ImGui::GetDrawData(), whole);
    return rects;
  }
  static bool covers(const std::vector<Rect>& rects, ImVec2 p) {
    return std::ranges::any_of(rects, [&](const Rect& r) { return r.contains(p); });
  }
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
  EXPECT_TRUE(frame("412.5 MB of 3.1 GB").empty());
  EXPECT_TRUE(frame("412.5 MB of 3.1 GB").empty());

  const std::vector<Rect> changed = frame("413.5 MB of 3.1 GB");
  ASSERT_FALSE(changed.empty());
  EXPECT_TRUE(covers(changed, {260, 308}));
  EXPECT_FALSE(covers(changed, {900, 624})) << "the button did not change";
  EXPECT_LE(area(changed), 8.0f * DamageTracker::kTile * DamageTracker::kTile);

  EXPECT_FLOAT_EQ(area(frame("413.5 MB of 3.1 GB", true)), 1120.0f * 680.0f) << "expose and resize draw whole";
}

TEST_F(Damage, RestrictedDrawDataKeepsOnlyTrianglesOfTheDamagedArea) {
  frame("a");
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
      triangles += static_cast<int>(cmd.ElemCount / 3);
    }
  }
  // The background's two triangles and the glyph's two; not the accent box far away.
  EXPECT_EQ(triangles, 4);
}

}  // namespace
}  // namespace vantor::ui
