#include "ui/kit/edit_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "ui/headless_gui.h"

namespace vantor::ui {
namespace edit_layout_test {

class EditLayoutTest : public ::testing::Test {
 protected:
  testing::HeadlessGui gui;
  EditOptions options{.size = 20};

  // Lays out around a frame first, so the atlas holds the characters met. `text` must outlive
  // the layout.
  EditLayout lay(const std::string& text, float width = 1000) {
    gui.frame([&] { (void)lay_out(current_fonts(), text, options, width, text_colour(255)); });
    gui.frame([] {});
    return lay_out(current_fonts(), text, options, width, text_colour(255));
  }
};

// The caret places of a text: its whole characters' boundaries.
std::vector<std::size_t> stops(const std::string& text) {
  std::vector<std::size_t> at{0};
  while (at.back() < text.size()) {
    at.push_back(next_character(text, at.back()));
  }
  return at;
}

struct CaretCase {
  const char* name;
  std::string text;
  // Every caret place of the text (a byte offset), in the order the carets stand on the
  // screen from left to right.
  std::vector<std::size_t> left_to_right;
};

const CaretCase kCaretCases[] = {
    {"arabic", "محمد", {8, 6, 4, 2, 0}},
    {"hebrew", "שלום", {8, 6, 4, 2, 0}},
    {"hebrew words", "שלום עולם", {17, 15, 13, 11, 9, 8, 6, 4, 2, 0}},
    // Inside a right-to-left paragraph a Latin word and digits run left to right.
    {"latin inside arabic", "محمد Rook", {9, 10, 11, 12, 13, 8, 6, 4, 2, 0}},
    {"digits inside arabic", "محمد 42", {9, 10, 11, 8, 6, 4, 2, 0}},
    // Before the first Arabic letter the caret stands on its right edge, the run's end; after
    // the last, on the last letter's left edge, just after the space.
    {"arabic inside latin", "Rook محمد", {0, 1, 2, 3, 4, 13, 11, 9, 7, 5}},
    // A letter and its mark are one character; the caret never stands between them.
    {"arabic with a mark", "مُحمد", {10, 8, 6, 4, 0}},
    {"latin with a mark and an emoji", "ae\xCC\x81\xF0\x9F\x8E\xAE", {0, 1, 4, 8}},
};

TEST_F(EditLayoutTest, CaretsStandAtTheVisualEdgesOfEachCharacter) {
  for (const CaretCase& c : kCaretCases) {
    SCOPED_TRACE(c.name);
    const EditLayout layout = lay(c.text);
    std::vector<std::size_t> sorted = c.left_to_right;
    std::ranges::sort(sorted);
    ASSERT_EQ(sorted, stops(c.text)) << "the case lists every caret place";
    float last = -1;
    for (std::size_t at : c.left_to_right) {
      const float x = layout.caret_at(at).x;
      EXPECT_GT(x, last) << "caret at " << at;
      last = x;
    }
    EXPECT_FLOAT_EQ(layout.caret_at(c.left_to_right.front()).x, 0);
    EXPECT_NEAR(layout.caret_at(c.left_to_right.back()).x, layout.galley.size.x, 0.01f);
  }
}

TEST_F(EditLayoutTest, AClickPutsTheCaretAtTheNearestCaretPlace) {
  for (const CaretCase& c : kCaretCases) {
    SCOPED_TRACE(c.name);
    const EditLayout layout = lay(c.text);
    for (std::size_t i = 0; i < c.left_to_right.size(); ++i) {
      const std::size_t at = c.left_to_right[i];
      const float x = layout.caret_at(at).x;
      EXPECT_EQ(layout.hit({x, 5}), at);
      // A little beside it, towards either neighbour.
      if (i > 0) {
        const float left = layout.caret_at(c.left_to_right[i - 1]).x;
        EXPECT_EQ(layout.hit({x - (x - left) * 0.4f, 5}), at);
      }
      if (i + 1 < c.left_to_right.size()) {
        const float right = layout.caret_at(c.left_to_right[i + 1]).x;
        EXPECT_EQ(layout.hit({x + (right - x) * 0.4f, 5}), at);
      }
    }
    EXPECT_EQ(layout.hit({-50, 5}), c.left_to_right.front());
    EXPECT_EQ(layout.hit({layout.galley.size.x + 50, 5}), c.left_to_right.back());
  }
}

TEST_F(EditLayoutTest, ASelectionCoversWhatItHoldsWhereverItIsDrawn) {
  const struct {
    const char* name;
    std::string text;
    std::size_t from, to;
    // Each rectangle from one caret place's x to another's.
    std::vector<std::pair<std::size_t, std::size_t>> rects;
  } cases[] = {
      {"within a right-to-left run", "محمد", 6, 2, {{6, 2}}},
      // "b", the space and "א": on screen "ab בא", with "ב" between them unselected.
      {"over a change of direction", "ab אב", 1, 5, {{1, 7}, {5, 3}}},
      {"the whole mixed line", "ab אב", 7, 0, {{0, 3}}},
      // "دم", the space and "Ro": on screen "Rook دمحم".
      {"latin inside arabic", "محمد Rook", 4, 11, {{9, 11}, {13, 4}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const EditLayout layout = lay(c.text);
    const std::vector<Rect> rects = layout.selection_rects(c.from, c.to);
    ASSERT_EQ(rects.size(), c.rects.size());
    for (std::size_t i = 0; i < rects.size(); ++i) {
      EXPECT_NEAR(rects[i].min.x, layout.caret_at(c.rects[i].first).x, 0.01f) << i;
      EXPECT_NEAR(rects[i].max.x, layout.caret_at(c.rects[i].second).x, 0.01f) << i;
      EXPECT_FLOAT_EQ(rects[i].min.y, 0);
      EXPECT_FLOAT_EQ(rects[i].max.y, layout.galley.rows[0].height);
    }
  }
}

TEST_F(EditLayoutTest, AMultiLineSelectionTakesEachRowAndTheLineBreak) {
  options.multiline = true;
  const std::string text = "ab\nשלום";
  const EditLayout layout = lay(text);
  ASSERT_EQ(layout.galley.rows.size(), 2u);
  // "b", the line break, "ש" and "ל": the break's mark joins "b" after the first row; the
  // two letters stand at the right end of the second.
  const std::vector<Rect> rects = layout.selection_rects(1, 7);
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_NEAR(rects[0].min.x, layout.caret_at(1).x, 0.01f);
  EXPECT_GT(rects[0].max.x, layout.galley.rows[0].width);
  EXPECT_FLOAT_EQ(rects[0].min.y, 0);
  EXPECT_FLOAT_EQ(rects[1].min.y, layout.galley.rows[1].top);
  EXPECT_NEAR(rects[1].min.x, layout.caret_at(7).x, 0.01f);
  EXPECT_NEAR(rects[1].max.x, layout.galley.rows[1].width, 0.01f);
  // The second row's carets: the end of the text on its left edge, its start on its right.
  EXPECT_EQ(layout.row_of(3), 1u);
  EXPECT_NEAR(layout.caret_at(3).x, layout.galley.rows[1].width, 0.01f);
  EXPECT_FLOAT_EQ(layout.caret_at(text.size()).x, 0);
  EXPECT_EQ(layout.hit({1, layout.galley.rows[1].top + 2}), text.size());
}

TEST_F(EditLayoutTest, APasswordIsMeasuredByItsMaskWithCaretsOnTheRealText) {
  options.password = true;
  const std::string secret =
      "p\xF0\x9F\x8E\xAE"
      "שׁ";  // "p", an emoji, shin with its dot
  const EditLayout layout = lay(secret);
  const std::vector<float> xs{layout.caret_at(0).x, layout.caret_at(1).x, layout.caret_at(5).x};
  EXPECT_TRUE(std::ranges::is_sorted(xs)) << "the mask runs left to right";
  EXPECT_EQ(layout.hit({xs[1], 5}), 1u);
  EXPECT_EQ(layout.hit({xs[2], 5}), 5u);
  const std::vector<Rect> rects = layout.selection_rects(1, 5);
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_NEAR(rects[0].max.x - rects[0].min.x, xs[1] - xs[0], 0.01f) << "one star for the emoji";
}

}  // namespace edit_layout_test
}  // namespace vantor::ui
