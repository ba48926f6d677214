// The font atlas as the window's renderer samples it: on each of SDL's drivers the shell may
// use, after the atlas has grown to the sizes the window reaches and to sizes no text gives,
// every glyph is drawn from its own rows; and text after the atlas was built again looks as it
// does in a fresh window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "imgui.h"
#include "support/scoped_env.h"
#include "ui/kit/palette.h"
#include "ui/kit/text.h"
#include "ui/shell/shell.h"
#include "ui/shell/window_pictures.h"

namespace vantor::ui {
namespace atlas_sampling_test {

// How the atlas grows: built again with characters met (as the window does when a text first
// holds them), or with rows kept free until it is this tall (a size no text here gives, as
// another system's fallback faces might).
struct Growth {
  const char* name;
  std::string_view met;
  int rows = 0;
};
// From the whole set on, in this order; each keeps what the ones before it brought.
constexpr Growth kGrowths[] = {
    {.name = "the whole set"},
    {.name = "Cyrillic", .met = "Привет"},
    {.name = "Greek", .met = "Ωμέγα"},
    {.name = "Hebrew and Arabic", .met = "שלום مرحبا"},
    {.name = "CJK", .met = "中文字"},
    {.name = "1,999 rows", .rows = 1999},
    {.name = "2,501 rows", .rows = 2501},
    {.name = "3,001 rows", .rows = 3001},
};

// Builds the atlas again as the window would after a frame that met `growth`'s characters, or
// with a free column that makes it `growth.rows` tall. Between frames only.
void grow_atlas(const Growth& growth, std::optional<int>& free_column) {
  ImGuiIO& io = ImGui::GetIO();
  if (growth.rows == 0) {
    // Laying the text out notes the characters the atlas lacks, as a frame does.
    layout_text(current_fonts(), growth.met, 14, Family::Regular, text_colour(255), 0, false, 0, std::nullopt);
    EXPECT_TRUE(refresh_fonts(io)) << growth.name;
    return;
  }
  // The atlas is as tall as its lowest rectangle: a column one texel wide, lengthened until the
  // atlas has the rows asked for.
  ImFontAtlas& atlas = *io.Fonts;
  ASSERT_LT(atlas.TexHeight, growth.rows) << "the characters made the atlas taller than this already";
  if (!free_column) {
    free_column = atlas.AddCustomRectRegular(1, growth.rows);
  }
  for (int tries = 0; tries < 4; ++tries) {
    atlas.Build();
    if (atlas.TexHeight == growth.rows) {
      break;
    }
    atlas.CustomRects[*free_column].Height += growth.rows - atlas.TexHeight;
  }
  EXPECT_EQ(atlas.TexHeight, growth.rows);
}

// A glyph of the atlas and where a page shows it, pixel for texel.
struct Placed {
  const ImFont* font = nullptr;
  unsigned c = 0;
  int x = 0;  // on the page
  int y = 0;
  int u = 0;  // in the atlas
  int v = 0;
  int w = 0;
  int h = 0;
  ImVec2 uv0;
  ImVec2 uv1;
};

// The atlas as one growth left it: its bitmap, and every visible glyph of every font laid out
// on pages of the window, tallest first, a pixel apart.
struct Round {
  std::string name;
  int width = 0;
  int height = 0;
  std::vector<unsigned char> alpha;
  std::vector<std::vector<Placed>> pages;
};

constexpr int kPageWidth = 1120;
constexpr int kPageHeight = 680;
constexpr int kMargin = 8;

Round take_round(std::string name) {
  const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  Round round{.name = std::move(name), .width = atlas.TexWidth, .height = atlas.TexHeight};
  EXPECT_NE(atlas.TexPixelsAlpha8, nullptr) << "the atlas has been uploaded already";
  if (atlas.TexPixelsAlpha8 == nullptr) {
    return round;
  }
  round.alpha.assign(atlas.TexPixelsAlpha8,
                     atlas.TexPixelsAlpha8 + static_cast<std::size_t>(atlas.TexWidth) * atlas.TexHeight);
  std::vector<Placed> glyphs;
  for (const ImFont* font : atlas.Fonts) {
    for (const ImFontGlyph& g : font->Glyphs) {
      Placed p{.font = font,
               .c = g.Codepoint,
               .u = static_cast<int>(std::lround(g.U0 * static_cast<float>(atlas.TexWidth))),
               .v = static_cast<int>(std::lround(g.V0 * static_cast<float>(atlas.TexHeight))),
               .uv0 = {g.U0, g.V0},
               .uv1 = {g.U1, g.V1}};
      p.w = static_cast<int>(std::lround(g.U1 * static_cast<float>(atlas.TexWidth))) - p.u;
      p.h = static_cast<int>(std::lround(g.V1 * static_cast<float>(atlas.TexHeight))) - p.v;
      if (g.Visible != 0 && p.w > 0 && p.h > 0) {
        glyphs.push_back(p);
      }
    }
  }
  std::ranges::stable_sort(glyphs, std::ranges::greater{}, &Placed::h);
  int x = kMargin;
  int y = kMargin;
  int shelf = 0;
  round.pages.emplace_back();
  for (Placed& p : glyphs) {
    if (x + p.w > kPageWidth - kMargin) {
      x = kMargin;
      y += shelf + 1;
      shelf = 0;
    }
    if (y + p.h > kPageHeight - kMargin) {
      round.pages.emplace_back();
      x = kMargin;
      y = kMargin;
    }
    p.x = x;
    p.y = y;
    round.pages.back().push_back(p);
    x += p.w + 1;
    shelf = std::max(shelf, p.h);
  }
  return round;
}

void draw_page(const std::vector<Placed>& page) {
  ImDrawList& list = *window_painter().list;
  list.PushTextureID(ImGui::GetIO().Fonts->TexID);
  list.PrimReserve(static_cast<int>(page.size()) * 6, static_cast<int>(page.size()) * 4);
  for (const Placed& p : page) {
    const ImVec2 at(static_cast<float>(p.x), static_cast<float>(p.y));
    list.PrimRectUV(at, {at.x + static_cast<float>(p.w), at.y + static_cast<float>(p.h)}, p.uv0, p.uv1, IM_COL32_WHITE);
  }
  list.PopTextureID();
}

// White over the window's background with the texel's coverage, give or take the renderer's
// rounding.
bool shows_texel(const Screenshot& shot, int x, int y, unsigned char coverage) {
  const int background = palette::kBackground.r;
  const int expected = background + ((255 - background) * coverage + 127) / 255;
  const int got = shot.rgba[(static_cast<std::size_t>(y) * shot.width + x) * 4];
  return std::abs(got - expected) <= 2;
}

// The glyphs of a page whose rows the picture doesn't show as their bitmap has them, each
// described with the rows that differ.
std::vector<std::string> misdrawn_glyphs(const Round& round, const std::vector<Placed>& page, const Screenshot& shot) {
  std::vector<std::string> misdrawn;
  for (const Placed& p : page) {
    std::vector<int> rows;
    for (int r = 0; r < p.h; ++r) {
      const unsigned char* bitmap = &round.alpha[static_cast<std::size_t>(p.v + r) * round.width + p.u];
      for (int col = 0; col < p.w; ++col) {
        if (!shows_texel(shot, p.x + col, p.y + r, bitmap[col])) {
          rows.push_back(r);
          break;
        }
      }
    }
    if (!rows.empty()) {
      char name[160];
      std::snprintf(name, sizeof name, "U+%04X of \"%s\" from atlas row %d: %zu of its %d rows differ, the first %d",
                    p.c, p.font->GetDebugName(), p.v, rows.size(), p.h, rows.front());
      misdrawn.emplace_back(name);
    }
  }
  return misdrawn;
}

class AtlasSampling : public ::testing::TestWithParam<const char*> {};

// The launcher's own window (fonts built beside the opening, the first frame's set first) on
// the driver of the test; every glyph of every baked size is drawn pixel for texel at the start
// and after each growth, and compared row for row with its bitmap in the atlas.
TEST_P(AtlasSampling, EveryGlyphIsDrawnFromItsOwnRowsAfterTheAtlasGrows) {
  const std::string driver = GetParam();
  test::ScopedEnv env;
  env.set("SDL_RENDER_DRIVER", driver);

  // Round 0 is the first frame's set, drawn in frame 1 (the whole set follows in frame 2 by
  // itself); round r from 1 on is kGrowths[r - 1], its pages from frame 2 + (r - 1) * kPages.
  constexpr int kPages = 6;
  const auto round_of = [](int frame) { return frame == 1 ? 0 : 1 + (frame - 2) / kPages; };
  const auto page_of = [](int frame) { return frame == 1 ? 0 : (frame - 2) % kPages; };
  std::vector<int> frames = {1};
  for (int f = 2; f < 2 + kPages * static_cast<int>(std::size(kGrowths)); ++f) {
    frames.push_back(f);
  }

  std::vector<Round> rounds;
  std::optional<int> free_column;
  std::string drawn_by;
  int pictures = 0;
  testing::run_picture_window({
      .draw =
          [&](int frame) {
            if (const char* name = ImGui::GetIO().BackendRendererName) {
              drawn_by = name;
            }
            const int r = round_of(frame);
            const int page = page_of(frame);
            if (r < static_cast<int>(rounds.size()) && page < static_cast<int>(rounds[r].pages.size())) {
              draw_page(rounds[r].pages[page]);
            }
          },
      .frames = frames,
      .take =
          [&](int frame, const Screenshot& shot) {
            const int r = round_of(frame);
            const int page = page_of(frame);
            if (r >= static_cast<int>(rounds.size()) || page >= static_cast<int>(rounds[r].pages.size())) {
              return;
            }
            ++pictures;
            const Round& round = rounds[r];
            SCOPED_TRACE(round.name + ", an atlas of " + std::to_string(round.width) + " x " +
                         std::to_string(round.height) + ", page " + std::to_string(page + 1));
            ASSERT_EQ(shot.width, kPageWidth);
            const std::vector<std::string> misdrawn = misdrawn_glyphs(round, round.pages[page], shot);
            std::string some;
            for (std::size_t i = 0; i < std::min<std::size_t>(misdrawn.size(), 5); ++i) {
              some += "\n  " + misdrawn[i];
            }
            EXPECT_TRUE(misdrawn.empty())
                << misdrawn.size() << " of " << round.pages[page].size() << " glyphs misdrawn, among them:" << some;
          },
      .between =
          [&](int frame) {
            if (frame == 0) {
              rounds.push_back(take_round("the first frame's set"));
              EXPECT_EQ(rounds.back().pages.size(), 1u);
            } else if (frame >= 2 && page_of(frame) == 0 && round_of(frame) <= static_cast<int>(std::size(kGrowths))) {
              const Growth& growth = kGrowths[round_of(frame) - 1];
              grow_atlas(growth, free_column);
              rounds.push_back(take_round(growth.name));
              EXPECT_LE(rounds.back().pages.size(), static_cast<std::size_t>(kPages));
            }
          },
      .fonts = FontSet::FirstFrameFirst,
      .built = testing::FontsBuilt::BesideTheOpening,
  });
  if (driver != "software" && drawn_by != driver) {
    GTEST_SKIP() << "SDL's " << driver << " driver doesn't start here (the window drew with " << drawn_by << ")";
  }
  EXPECT_EQ(drawn_by, driver);
  EXPECT_EQ(rounds.size(), std::size(kGrowths) + 1);
  EXPECT_GE(pictures, static_cast<int>(rounds.size()));
  std::string sizes;
  for (const Round& round : rounds) {
    sizes += (sizes.empty() ? "" : "; ") + round.name + " " + std::to_string(round.width) + " x " +
             std::to_string(round.height);
  }
  RecordProperty("atlas_sizes", sizes);
}

INSTANTIATE_TEST_SUITE_P(Drivers, AtlasSampling, ::testing::Values("software", "opengl", "opengles2"),
                         [](const auto& info) { return std::string(info.param); });

// The window's small texts in every family at every baked size up to 16, with the alphabet.
void draw_small_texts() {
  const Painter painter = window_painter();
  float y = 8;
  for (int f = 0; f < kFamilyCount; ++f) {
    const auto family = static_cast<Family>(f);
    for (const float size : baked_sizes(family)) {
      if (size <= 16) {
        y = paint_text_at(painter, 8, y, {},
                          "TEAM VOICE · REPORT A BUG · PLAYER · (at most 256 KB) · Ctrl+Enter · 9:29 · "
                          "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz 0123456789",
                          size, family, text_colour(255), family == Family::Semi ? 2.0f : 0.0f)
                .max.y;
      }
    }
  }
}

// Rows of two pictures that differ.
int differing_rows(const Screenshot& a, const Screenshot& b) {
  if (a.width != b.width || a.height != b.height) {
    return std::max(a.height, b.height);
  }
  const auto row_bytes = static_cast<std::size_t>(a.width) * 4;
  int rows = 0;
  for (int y = 0; y < a.height; ++y) {
    rows += std::equal(a.rgba.begin() + static_cast<std::ptrdiff_t>(y * row_bytes),
                       a.rgba.begin() + static_cast<std::ptrdiff_t>((y + 1) * row_bytes),
                       b.rgba.begin() + static_cast<std::ptrdiff_t>(y * row_bytes))
                ? 0
                : 1;
  }
  return rows;
}

// The launcher's window meets one script after another (laid out, not drawn, as a text field
// holding them would): after each time the atlas is built again, its texts are the picture a
// fresh window draws, row for row.
TEST(AtlasRebuild, TextAfterEachRebuildIsDrawnAsInAFreshWindow) {
  const std::vector<Screenshot> fresh = testing::window_pictures([](int) { draw_small_texts(); }, {2});
  ASSERT_EQ(fresh.size(), 1u);

  // Frame 2 has the whole set; frame 2k + 1 meets growth k's characters and frame 2k + 2 is
  // drawn on the atlas built with them.
  constexpr int kRebuilds = 4;
  static_assert(std::size(kGrowths) > kRebuilds && kGrowths[kRebuilds].rows == 0);
  std::vector<int> frames;
  for (int k = 0; k <= kRebuilds; ++k) {
    frames.push_back(2 * k + 2);
  }
  std::vector<std::pair<int, int>> sizes;  // of the atlas each picture was drawn on
  const std::vector<Screenshot> growing = testing::window_pictures(
      [&](int frame) {
        draw_small_texts();
        if (frame % 2 == 0) {
          sizes.emplace_back(ImGui::GetIO().Fonts->TexWidth, ImGui::GetIO().Fonts->TexHeight);
        } else if (const int k = (frame - 1) / 2; k >= 1 && k <= kRebuilds) {
          layout_text(current_fonts(), kGrowths[k].met, 13, Family::Regular, text_colour(255), 0, false, 0,
                      std::nullopt);
        }
      },
      frames, FontSet::FirstFrameFirst, testing::FontsBuilt::BesideTheOpening);
  ASSERT_EQ(growing.size(), frames.size());
  for (int k = 0; k <= kRebuilds; ++k) {
    const auto [width, height] = sizes[static_cast<std::size_t>(frames[k]) / 2 - 1];
    SCOPED_TRACE(std::string(kGrowths[k].name) + ", an atlas of " + std::to_string(width) + " x " +
                 std::to_string(height));
    EXPECT_EQ(differing_rows(growing[k], fresh.front()), 0);
  }
  // Every rebuild made a new atlas.
  for (std::size_t i = 1; i < frames.size(); ++i) {
    const std::pair<int, int> before = sizes[static_cast<std::size_t>(frames[i - 1]) / 2 - 1];
    const std::pair<int, int> after = sizes[static_cast<std::size_t>(frames[i]) / 2 - 1];
    EXPECT_NE(before, after) << kGrowths[i].name;
  }
}

}  // namespace atlas_sampling_test
}  // namespace vantor::ui
