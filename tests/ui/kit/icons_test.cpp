/*
 * Checks the icon path reader and drawer. The tests cover how number text splits into values, how
 * path commands become subpaths with closed flags, and how arcs are flattened at 13 points per
 * half circle. They also check where a smooth curve puts its first control point. Drawing tests
 * render into a HeadlessGui frame and read only the vertices draw_icon added, checking scale,
 * round dots, empty strokes and outlines kept by their text.
 */
#include "ui/kit/icons.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ui/headless_gui.h"

namespace vantor::ui::icons {
namespace icons_test {

// One row: the input text and the floats parse_numbers must return, in order.
struct NumbersCase {
  const char* name;
  std::string_view text;
  std::vector<float> numbers;
};

// In "10.5.25-.5" the second point ends "10.5" and starts ".25", then the minus starts "-.5". In
// "--4" the first minus stands alone as 0.
TEST(IconNumbers, SplitLikeThePathNotation) {
  const NumbersCase cases[] = {
      {.name = "minus starts a number", .text = "5-3.5", .numbers = {5, -3.5f}},
      {.name = "second point splits", .text = ".5.5", .numbers = {0.5f, 0.5f}},
      {.name = "spaces and commas separate", .text = " 1,2  3 ", .numbers = {1, 2, 3}},
      {.name = "lone minus and point are 0", .text = "- .", .numbers = {0, 0}},
      {.name = "minus after minus", .text = "--4", .numbers = {0, -4}},
      {.name = "point right after a number", .text = "10.5.25-.5", .numbers = {10.5f, 0.25f, -0.5f}},
      {.name = "empty", .text = "", .numbers = {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_numbers(c.text), c.numbers);
  }
}

// subpaths and closed run in parallel, one closed flag per subpath.
struct PathCase {
  const char* name;
  std::string_view path;
  std::vector<std::vector<ImVec2>> subpaths;
  std::vector<bool> closed;
};

// The size assertion returns from this helper before the loop can index past either vector. The
// tolerance allows for computed arc and curve points.
void expect_points(const std::vector<ImVec2>& got, const std::vector<ImVec2>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].x, want[i].x, 1e-4) << "point " << i;
    EXPECT_NEAR(got[i].y, want[i].y, 1e-4) << "point " << i;
  }
}

// Trace of the first case: M goes to (2,2), h4 to (6,2), v4 to (6,6), absolute H2 to (2,6). z
// closes the subpath without repeating (2,2). In the fourth case z puts the current point back at
// (2,2), so l1 1 starts a new one-point polyline at (3,3).
TEST(IconPath, CommandsBuildSubpaths) {
  const PathCase cases[] = {
      {.name = "lines and close",
       .path = "M2 2h4v4H2z",
       .subpaths = {{{2, 2}, {6, 2}, {6, 6}, {2, 6}}},
       .closed = {true}},
      {.name = "relative move with extra pairs",
       .path = "m1 1 2 2l1 0",
       .subpaths = {{{1, 1}, {3, 3}, {4, 3}}},
       .closed = {false}},
      {.name = "a new move finishes the open polyline",
       .path = "M0 0L1 1M5 5l1 0",
       .subpaths = {{{0, 0}, {1, 1}}, {{5, 5}, {6, 5}}},
       .closed = {false, false}},
      {.name = "after close, points start a polyline of their own",
       .path = "M2 2h4zl1 1",
       .subpaths = {{{2, 2}, {6, 2}}, {{3, 3}}},
       .closed = {true, false}},
      {.name = "text before the first command, unknown commands and leftovers are ignored",
       .path = "7 7M0 0X9 9L1 1 2",
       .subpaths = {{{0, 0}, {1, 1}}},
       .closed = {false}},
      {.name = "radius 0 is a straight line",
       .path = "M0 0A0 0 0 0 1 10 0",
       .subpaths = {{{0, 0}, {10, 0}}},
       .closed = {false}},
      {.name = "the dot of a warning sign",
       .path = "M12 17h.01",
       .subpaths = {{{12, 17}, {12.01f, 17}}},
       .closed = {false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = parse_path(c.path);
    // Asserted first so that indexing c.closed[i] stays in range.
    ASSERT_EQ(got.size(), c.subpaths.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      expect_points(got[i].points, c.subpaths[i]);
      EXPECT_EQ(got[i].closed, c.closed[i]);
    }
  }
}

TEST(IconPath, CirclesFromTwoHalfArcsHave13SegmentsEach) {
  // Two half arcs of radius 4 around (12,8): down to (12,4) and back up to (12,12). That gives 1
  // start point plus 13 per arc, and z adds no point.
  const auto got = parse_path("M12 12a4 4 0 1 0 0-8 4 4 0 0 0 0 8z");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].closed);
  ASSERT_EQ(got[0].points.size(), 1u + 13 + 13);
  for (const ImVec2 p : got[0].points) {
    EXPECT_NEAR(std::hypot(p.x - 12, p.y - 8), 4, 1e-3);
  }
}

TEST(IconPath, ArcTooSmallForItsEndsBecomesAHalfCircle) {
  // A radius of 1 cannot span ends 10 apart, so it grows to 5 about (5,0). With sweep flag 1 the
  // points pass through y -5, for 1 + 13 points.
  const auto got = parse_path("M0 0A1 1 0 0 1 10 0");
  ASSERT_EQ(got.size(), 1u);
  const auto& points = got[0].points;
  ASSERT_EQ(points.size(), 1u + 13);
  float lowest = 0;
  for (const ImVec2 p : points) {
    EXPECT_NEAR(std::hypot(p.x - 5, p.y), 5, 1e-3);
    lowest = std::min(lowest, p.y);
  }
  EXPECT_NEAR(lowest, -5, 0.1);  // swept through the top
  EXPECT_NEAR(points.back().x, 10, 1e-4);
}

TEST(IconPath, SmoothCurveAfterALineStartsFromTheCurrentPoint) {
  // S after L: the first control point is the current point (10, 0).
  const auto smooth = parse_path("M0 0L10 0S20 10 20 20");
  const auto explicit_curve = parse_path("M0 0L10 0C10 0 20 10 20 20");
  ASSERT_EQ(smooth.size(), 1u);
  expect_points(smooth[0].points, explicit_curve[0].points);
  // After a C, S reflects the remembered control point.
  const auto chained = parse_path("M0 0C0 5 5 10 10 10S20 15 20 20");
  const auto reflected = parse_path("M0 0C0 5 5 10 10 10C15 10 20 15 20 20");
  expect_points(chained[0].points, reflected[0].points);
}

// The bounds start inverted so that the first vertex sets both corners.
struct Bounds {
  ImVec2 min{1e9f, 1e9f};
  ImVec2 max{-1e9f, -1e9f};
  int vertices = 0;
};

// Only vertices after `before` are read, so anything else drawn in the frame is left out.
Bounds drawn(ui::testing::HeadlessGui& gui, const Rect& rect, std::string_view path, float width) {
  Bounds b;
  gui.frame([&] {
    ImDrawList* list = ImGui::GetWindowDrawList();
    const int before = list->VtxBuffer.Size;
    draw_icon(list, rect, path, opaque(palette::kAccent), width);
    for (int i = before; i < list->VtxBuffer.Size; ++i) {
      const ImVec2 p = list->VtxBuffer[i].pos;
      b.min = {std::min(b.min.x, p.x), std::min(b.min.y, p.y)};
      b.max = {std::max(b.max.x, p.x), std::max(b.max.y, p.y)};
    }
    b.vertices = list->VtxBuffer.Size - before;
  });
  return b;
}

TEST(IconDrawing, ScalesByWidthDrawsDotsAndSkipsEmptyStrokes) {
  ui::testing::HeadlessGui gui;
  // 16 wide: scale 2/3 whatever the height; "M6 12h12" runs from x 4 to 12 at y 8.
  const Bounds line = drawn(gui, Rect::from_size(0, 0, 16, 100), ICON_MINIMIZE, 1.5f);
  EXPECT_NEAR(line.min.x, 4, 1.1);
  EXPECT_NEAR(line.max.x, 12, 1.1);
  EXPECT_NEAR((line.min.y + line.max.y) / 2, 8, 0.01);

  // "h.01" is a round dot as wide as the stroke (plus the anti-aliasing fringe), not a line.
  const Bounds dot = drawn(gui, Rect::from_size(0, 0, 24, 24), "M12 17h.01", 4);
  EXPECT_NEAR(dot.max.x - dot.min.x, 4, 1.1);
  EXPECT_NEAR(dot.max.y - dot.min.y, 4, 1.1);
  EXPECT_NEAR((dot.min.x + dot.max.x) / 2, 12, 0.1);

  // A zero or negative stroke width adds no vertices.
  for (float width : {0.0f, -1.0f}) {
    EXPECT_EQ(drawn(gui, Rect::from_size(0, 0, 24, 24), ICON_CLOSE, width).vertices, 0);
  }
}

// Outlines are read once and kept by their text: every icon draws the same the second time,
// and a buffer whose text changed draws its new outline, not the one kept for the old text.
TEST(IconDrawing, KeptOutlinesDrawTheSameAsFreshOnes) {
  ui::testing::HeadlessGui gui;
  const auto vertices = [&](std::string_view path) {
    std::vector<ImVec2> out;
    gui.frame([&] {
      ImDrawList* list = ImGui::GetWindowDrawList();
      const int before = list->VtxBuffer.Size;
      draw_icon(list, Rect::from_size(10, 10, 24, 24), path, opaque(palette::kAccent), 2);
      for (int i = before; i < list->VtxBuffer.Size; ++i) out.push_back(list->VtxBuffer[i].pos);
    });
    return out;
  };
  const auto same = [](const std::vector<ImVec2>& a, const std::vector<ImVec2>& b) {
    return std::ranges::equal(a, b, [](ImVec2 p, ImVec2 q) { return p.x == q.x && p.y == q.y; });
  };
  for (std::string_view icon : kAll) {
    const std::vector<ImVec2> first = vertices(icon);
    EXPECT_FALSE(first.empty()) << icon;
    // The second draw of each icon must match the first to the exact float.
    EXPECT_TRUE(same(first, vertices(icon))) << icon;
  }
  // The buffer's text changes while the buffer stays the same. A kept outline must therefore be
  // found by the text it holds, or the close icon would draw as the minimize one.
  std::string buffer(ICON_MINIMIZE);
  const std::vector<ImVec2> minimize = vertices(buffer);
  buffer = ICON_CLOSE;
  EXPECT_TRUE(same(vertices(buffer), vertices(ICON_CLOSE)));
  EXPECT_FALSE(same(vertices(buffer), minimize));
}

}  // namespace icons_test
}  // namespace vantor::ui::icons
