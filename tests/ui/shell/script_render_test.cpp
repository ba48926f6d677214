// Letters of other scripts on a line of the window's own face, rendered through the real
// shell with SDL's offscreen driver and measured in the picture: fallback letters stand as
// tall as the face's own, on its baseline, and Arabic is drawn joined and right to left.
#include <fribidi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "ui/kit/bidi.h"
#include "ui/kit/text.h"
#include "ui/kit/widgets.h"
#include "ui/shell/shell.h"
#include "ui/shell/window_pictures.h"

namespace vantor::ui {
namespace script_render_test {

constexpr ImU32 kBackground = IM_COL32(10, 13, 15, 255);

// The picture of the sixth frame of a window that paints with `draw` in every frame:
// characters met in the first frame have joined the atlas by then.
std::optional<Screenshot> picture(const std::function<void(const Painter&)>& draw) {
  std::vector<Screenshot> shots = testing::window_pictures([&](int) { draw(window_painter()); }, {6});
  if (shots.empty()) {
    return std::nullopt;
  }
  return std::move(shots.front());
}

// Clearly brighter than the background: anti-aliased fringes don't count, unless `faint`.
bool inked(const Screenshot& shot, int x, int y, bool faint = false) {
  const auto* p = &shot.rgba[(static_cast<std::size_t>(y) * shot.width + x) * 4];
  return p[0] + p[1] + p[2] > 3 * (faint ? 50 : 90);
}

// The rows with ink between the columns of one glyph's quad (its own box, one pixel in from
// each side so that neighbours don't count).
struct Ink {
  int top = 0;
  int bottom = 0;  // last inked row
  int height() const { return bottom - top + 1; }
};
Ink ink_of(const Screenshot& shot, const Rect& box) {
  Ink ink{INT32_MAX, -1};
  for (int y = static_cast<int>(box.min.y) - 4; y <= static_cast<int>(box.max.y) + 4; ++y) {
    for (int x = static_cast<int>(std::ceil(box.min.x)) + 1; x < static_cast<int>(box.max.x) - 1; ++x) {
      if (inked(shot, x, y)) {
        ink.top = std::min(ink.top, y);
        ink.bottom = std::max(ink.bottom, y);
      }
    }
  }
  return ink;
}

std::vector<Rect> quad_boxes(const Galley& galley, ImVec2 at) {
  std::vector<Rect> boxes;
  for (const Galley::Quad& q : galley.quads) {
    boxes.push_back({{at.x + q.p0.x, at.y + q.p0.y}, {at.x + q.p1.x, at.y + q.p1.y}});
  }
  return boxes;
}

bool cjk_face_installed() {
  return std::filesystem::exists("/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf") ||
         std::filesystem::exists("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc");
}

TEST(ScriptRender, FallbackLettersMatchTheFacesHeightsOnItsBaseline) {
  ASSERT_TRUE(cjk_face_installed()) << "a CJK face comes with the build's font packages";
  // Large enough that 10 % is several pixels; the 13-px line of the window is checked for its
  // row height below.
  constexpr std::string_view kLine = "Нажмите Alt+Tab. 按 Alt+Tab。";
  const ImVec2 kAt{40, 60};
  Galley line;
  Galley small;
  Galley latin_small;
  const std::optional<Screenshot> shot = picture([&](const Painter& painter) {
    line = layout_text(*painter.fonts, kLine, 40, Family::Light, text_colour(255), 0, false, 0, std::nullopt);
    small = layout_text(*painter.fonts, kLine, 13, Family::Regular, text_colour(255), 0, false, 0, std::nullopt);
    latin_small =
        layout_text(*painter.fonts, "Press Alt+Tab.", 13, Family::Regular, text_colour(255), 0, false, 0, std::nullopt);
    paint_galley(painter, kAt, line, text_colour(255));
    paint_galley(painter, {40, 160}, small, text_colour(255));
  });
  ASSERT_TRUE(shot.has_value());
  std::filesystem::create_directories("artefacts");
  ASSERT_TRUE(write_image("artefacts/scripts.png", shot->width, shot->height, shot->rgba).has_value());

  // Н а ж м и т е A l t + T a b . 按 …: one quad per letter, spaces have none.
  const std::vector<Rect> boxes = quad_boxes(line, kAt);
  ASSERT_GE(boxes.size(), 16u);
  const Ink cyrillic_capital = ink_of(*shot, boxes[0]);
  const Ink cyrillic_small = ink_of(*shot, boxes[1]);
  const Ink capital = ink_of(*shot, boxes[11]);  // T
  const Ink small_a = ink_of(*shot, boxes[12]);  // a
  const Ink ideograph = ink_of(*shot, boxes[15]);
  ASSERT_GT(capital.height(), 15);
  const auto within = [](const Ink& seen, const Ink& own, double share) {
    return std::abs(seen.height() - own.height()) <= share * own.height();
  };
  EXPECT_TRUE(within(cyrillic_capital, capital, 0.10)) << cyrillic_capital.height() << " vs " << capital.height();
  EXPECT_TRUE(within(cyrillic_small, small_a, 0.10)) << cyrillic_small.height() << " vs " << small_a.height();
  EXPECT_TRUE(within(ideograph, capital, 0.10)) << ideograph.height() << " vs " << capital.height();
  // One baseline: the flat feet of Н and T end on the same row, the round а and a together.
  EXPECT_NEAR(cyrillic_capital.bottom, capital.bottom, 1);
  EXPECT_NEAR(cyrillic_small.bottom, small_a.bottom, 1);
  EXPECT_NEAR(ideograph.bottom, capital.bottom, 2);

  // The window's own 13-px line keeps the height of a Latin one.
  EXPECT_FLOAT_EQ(small.size.y, latin_small.size.y);
  const Ink small_ink = ink_of(*shot, {{40, 150}, {40 + small.size.x, 160 + small.size.y + 10}});
  EXPECT_GE(small_ink.top, 160);
  EXPECT_LE(small_ink.bottom, 160 + static_cast<int>(small.size.y));
}

TEST(ScriptRender, AnArabicNameIsDrawnJoinedAndRightToLeft) {
  constexpr std::string_view kName = "محمد";
  const ImVec2 kAt{40, 60};
  Galley name;
  std::vector<ImVec4> expected_uvs;
  const std::optional<Screenshot> shot = picture([&](const Painter& painter) {
    name = layout_text(*painter.fonts, kName, 40, Family::Light, text_colour(255), 0, false, 0, std::nullopt);
    paint_galley(painter, kAt, name, text_colour(255));
    // What FriBidi itself gives for the whole line, left to right, looked up in the same font.
    const std::u32string logical = U"محمد";
    std::u32string visual(logical.size(), 0);
    FriBidiParType direction = FRIBIDI_PAR_ON;
    ASSERT_NE(fribidi_log2vis(reinterpret_cast<const FriBidiChar*>(logical.data()),
                              static_cast<FriBidiStrIndex>(logical.size()), &direction,
                              reinterpret_cast<FriBidiChar*>(visual.data()), nullptr, nullptr, nullptr),
              0);
    const ImFont* font = painter.fonts->pick(Family::Light, 40).font;
    expected_uvs.clear();
    for (char32_t c : visual) {
      const ImFontGlyph* glyph = font->FindGlyphNoFallback(static_cast<ImWchar>(c));
      expected_uvs.push_back(glyph != nullptr ? ImVec4{glyph->U0, glyph->V0, glyph->U1, glyph->V1} : ImVec4{});
      EXPECT_GE(static_cast<unsigned>(c), 0xFE70u) << "joined: Arabic presentation forms";
    }
  });
  ASSERT_TRUE(shot.has_value());
  std::filesystem::create_directories("artefacts");
  ASSERT_TRUE(write_image("artefacts/arabic.png", shot->width, shot->height, shot->rgba).has_value());
  ASSERT_EQ(name.quads.size(), expected_uvs.size());
  for (std::size_t i = 0; i < expected_uvs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GT(expected_uvs[i].z, expected_uvs[i].x) << "the atlas holds the joined form";
    EXPECT_EQ(name.quads[i].uv0.x, expected_uvs[i].x);
    EXPECT_EQ(name.quads[i].uv0.y, expected_uvs[i].y);
    EXPECT_EQ(name.quads[i].uv1.x, expected_uvs[i].z);
    if (i > 0) {
      EXPECT_GT(name.quads[i].p0.x, name.quads[i - 1].p0.x);
    }
  }
  // Joined letters touch: the word's ink is one piece (محمد has no dots), where letters drawn
  // apart would be four. The joining strokes meet between pixels, so faint edges count.
  const int left = static_cast<int>(kAt.x + name.quads.front().p0.x) - 2;
  const int right = static_cast<int>(kAt.x + name.quads.back().p1.x) + 2;
  const int top = static_cast<int>(kAt.y) - 2;
  const int bottom = static_cast<int>(kAt.y + name.size.y) + 2;
  const int w = right - left + 1;
  std::vector<int> piece(static_cast<std::size_t>(w * (bottom - top + 1)), 0);
  int pieces = 0;
  for (int y0 = top; y0 <= bottom; ++y0) {
    for (int x0 = left; x0 <= right; ++x0) {
      if (!inked(*shot, x0, y0, true) || piece[static_cast<std::size_t>((y0 - top) * w + (x0 - left))] != 0) {
        continue;
      }
      ++pieces;
      std::vector<std::pair<int, int>> open{{x0, y0}};
      piece[static_cast<std::size_t>((y0 - top) * w + (x0 - left))] = pieces;
      while (!open.empty()) {
        const auto [x, y] = open.back();
        open.pop_back();
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx;
            const int ny = y + dy;
            if (nx < left || nx > right || ny < top || ny > bottom || !inked(*shot, nx, ny, true)) {
              continue;
            }
            int& mark = piece[static_cast<std::size_t>((ny - top) * w + (nx - left))];
            if (mark == 0) {
              mark = pieces;
              open.emplace_back(nx, ny);
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(pieces, 1);
}

// Where the glyphs of a label's layout stand in a draw list: how many of its quads the list
// holds, by their texels (one vertex of each of the list's quads carries the glyph's first
// corner).
int drawn_glyphs(const ImDrawList& list, const Galley& label) {
  int found = 0;
  for (const Galley::Quad& q : label.quads) {
    found +=
        std::ranges::any_of(list.VtxBuffer, [&](const ImDrawVert& v) { return v.uv.x == q.uv0.x && v.uv.y == q.uv0.y; })
            ? 1
            : 0;
  }
  return found;
}

// A tooltip draws its text with the labels' own layout: the glyphs a label of the same text
// gets (an emoji from Symbola, Arabic joined, CJK from the CJK face), none of them "�".
TEST(ScriptRender, ATooltipDrawsEmojiArabicAndCjkAsALabelDoes) {
  ASSERT_TRUE(cjk_face_installed()) << "a CJK face comes with the build's font packages";
  struct Case {
    const char* name;
    std::string_view text;
    int replacements = 0;
  };
  const Case cases[] = {
      {.name = "emoji", .text = "Ada \U0001F3AE"},
      {.name = "Arabic", .text = "Ada \u0645\u062D\u0645\u062F"},
      {.name = "CJK", .text = "Ada \u30C6\u30B9\u30C8"},
      {.name = "all three", .text = "Ada \u2026 \u0645\u062D\u0645\u062F \U0001F3AE \u30C6\u30B9\u30C8"},
      // The check itself: a "�" in the text is found.
      {.name = "a replacement character", .text = "Ada \uFFFD", .replacements = 1},
  };
  constexpr int kFramesEach = 4;  // characters met in a case's first frame are in the atlas from its second
  const Rect control = Rect::from_size(200, 100, 60, 30);
  struct Seen {
    int glyphs = 0;
    int drawn = 0;
    int replacements = 0;
    Rect box;
  };
  std::vector<Seen> seen(std::size(cases));
  std::vector<int> frames;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    frames.push_back(static_cast<int>(i + 1) * kFramesEach);
  }
  std::vector<Screenshot> shots = testing::window_pictures(
      [&](int frame) {
        const std::size_t i = static_cast<std::size_t>((frame - 1) / kFramesEach);
        if (i >= std::size(cases)) {
          return;
        }
        tooltip_for(control, cases[i].text);
        const ImGuiWindow* tip = testing::shown_window(ImGuiWindowFlags_Tooltip);
        if (tip == nullptr) {
          return;
        }
        const Galley label = layout_text(current_fonts(), cases[i].text, ImGui::GetFontSize(), Family::Regular,
                                         text_colour(255), 0, false, 0, std::nullopt);
        seen[i] = {static_cast<int>(label.quads.size()), drawn_glyphs(*tip->DrawList, label),
                   testing::replacement_quads(*tip->DrawList), testing::window_rect(*tip)};
      },
      frames);
  ASSERT_EQ(shots.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_GE(seen[i].glyphs, 4);
    EXPECT_EQ(seen[i].drawn, seen[i].glyphs) << "glyphs of the label's layout missing from the tooltip";
    EXPECT_EQ(seen[i].replacements, cases[i].replacements);
    EXPECT_GT(seen[i].box.width(), 0);
  }
  testing::save_magnified("tooltip-scripts.png", shots[3], seen[3].box.grown(4), 6);
}

}  // namespace script_render_test
}  // namespace vantor::ui
