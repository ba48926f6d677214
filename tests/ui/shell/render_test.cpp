// Renders the widget kit, text in every family and every icon through the real shell with
// SDL's offscreen driver, and checks the picture. The picture is kept in the build folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "support/scoped_env.h"
#include "ui/kit/icons.h"
#include "ui/kit/text.h"
#include "ui/kit/widgets.h"
#include "ui/shell/shell.h"
#include "ui/shell/window_pictures.h"

namespace vantor::ui {
namespace render_test {

const Rect kPrimary = Rect::from_size(40, 40, 200, 44);
const Rect kSecondary = Rect::from_size(260, 40, 160, 44);
const Rect kDisabled = Rect::from_size(440, 40, 160, 44);
const Rect kCard = Rect::from_size(640, 300, 200, 90);
const Rect kLoginField = Rect::from_size(40, 110, 300, 40);
constexpr std::string_view kSample = "Vantor – “ready” — it’s 1 × 2 → 3 · • − … › \xEF\xBF\xBD";

struct Seen {
  bool ring_on_button = false;  // else the cursor stays in the name field
  std::optional<Screenshot> shot;
  std::vector<Rect> text_rects;
};

// The widgets, every family's text and the icons, as frame `frame` draws them.
void draw_gallery(Seen& seen, int frame) {
  if (frame == 1) {
    request_text_focus("login");
  }
  button(kPrimary, "play", "PLAY", {16, 2, ButtonStyle::kPrimary});
  button(kSecondary, "verify", "VERIFY FILES", {12, 2.5f, ButtonStyle::kSecondary});
  button(kDisabled, "off", "DISABLED", {14, 1, ButtonStyle::kDisabled});
  checkbox(640, 52, "Keep me signed in", true, "remember");
  checkbox(820, 52, "Close to tray", false, "tray");
  std::string field = "player@example.com";
  text_field(kLoginField, "login", field, false, 14, 12, std::nullopt, "Name or email", 100);
  std::string empty;
  text_field(Rect::from_size(360, 110, 300, 40), "password", empty, true, 14, 12, std::nullopt, "Password", 100);
  std::optional<std::string> closed;
  bool moves = false;
  path_editor({closed, moves}, Rect::from_size(680, 110, 300, 40), Rect::from_size(990, 110, 90, 40),
              "/home/player/Games/Vantor", false, false);
  link_button(40, 170, {}, "forgot", "Forgot your password?", 13, Family::Regular, opaque(palette::kAccent), 0);

  const Painter painter = window_painter();
  std::vector<Rect>& text_rects = seen.text_rects;
  text_rects.clear();
  float y = 210;
  for (int family = 0; family < kFamilyCount; ++family) {
    text_rects.push_back(paint_text_at(painter, 40, y, {}, kSample, 18, static_cast<Family>(family), text_colour(255),
                                       family == 3 ? 1.0f : 0.0f));
    y += 34;
  }
  text_rects.push_back(paint_caption(painter, 40, y, "section caption", opaque(palette::kMuted)));
  float x = 40;
  for (std::string_view icon : icons::kAll) {
    icons::draw_icon(painter.list, Rect::from_size(x, 420, 40, 40), icon, opaque(palette::kAccent), 1.6f);
    x += 56;
  }
  painter.list->AddRectFilled(kCard.min, kCard.max, opaque(Rgb{5, 7, 8}));
  outline_rect(painter.list, kCard, line_colour());
  if (frame == 4 && seen.ring_on_button) {
    // The text field keeps the cursor; the ring shows on a button as if reached with Tab.
    give_keyboard_focus(widget_id("btn", "verify"));
  }
}

// The gallery's picture as its sixth frame drew it.
void take_gallery_picture(Seen& seen) {
  std::vector<Screenshot> shots = testing::window_pictures([&](int frame) { draw_gallery(seen, frame); }, {6});
  if (!shots.empty()) {
    seen.shot = std::move(shots.front());
  }
}

ImU32 pixel(const Screenshot& shot, int x, int y) {
  const auto* p = &shot.rgba[(static_cast<std::size_t>(y) * shot.width + x) * 4];
  return IM_COL32(p[0], p[1], p[2], 255);
}

int differing_pixels(const Screenshot& shot, const Rect& r, ImU32 background) {
  int count = 0;
  for (int y = static_cast<int>(r.min.y); y < static_cast<int>(r.max.y); ++y) {
    for (int x = static_cast<int>(r.min.x); x < static_cast<int>(r.max.x); ++x) {
      count += pixel(shot, x, y) != background ? 1 : 0;
    }
  }
  return count;
}

TEST(Render, WidgetsTextAndIconsReachThePicture) {
  Seen seen;
  take_gallery_picture(seen);
  ASSERT_TRUE(seen.shot.has_value());
  const Screenshot& shot = *seen.shot;
  ASSERT_EQ(shot.width, 1120);
  ASSERT_EQ(shot.height, 680);
  std::filesystem::create_directories("artefacts");
  ASSERT_TRUE(write_image("artefacts/widgets.png", shot.width, shot.height, shot.rgba).has_value());

  const ImU32 background = IM_COL32(10, 13, 15, 255);
  EXPECT_EQ(pixel(shot, 1100, 660), background);
  // The accent fill inside the primary button, clear of its label.
  EXPECT_EQ(pixel(shot, static_cast<int>(kPrimary.min.x) + 6, static_cast<int>(kPrimary.min.y) + 6),
            IM_COL32(92, 200, 255, 255));
  // Text shows where it was laid out, in every family; no character fell back to "?".
  ASSERT_EQ(seen.text_rects.size(), static_cast<std::size_t>(kFamilyCount) + 1);
  for (const Rect& r : seen.text_rects) {
    EXPECT_GT(r.width(), 20);
    EXPECT_GT(differing_pixels(shot, r, background), 50);
  }
  // Every icon left strokes in its box.
  for (int i = 0; i < static_cast<int>(std::size(icons::kAll)); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GT(differing_pixels(shot, Rect::from_size(40.0f + 56.0f * static_cast<float>(i), 420, 40, 40), background),
              20);
  }
}

// An outline is one pixel wide, on the first pixel inside the edge: the pixel outside shows
// what is behind, the pixel inside the fill.
void expect_crisp_edge(const Screenshot& shot, int x, int y_edge, ImU32 outside, ImU32 inside, ImU32 line) {
  EXPECT_EQ(pixel(shot, x, y_edge - 1), outside);
  EXPECT_EQ(pixel(shot, x, y_edge), line);
  EXPECT_EQ(pixel(shot, x, y_edge + 1), inside);
}

std::optional<Screenshot> gallery_picture(bool ring_on_button) {
  Seen seen;
  seen.ring_on_button = ring_on_button;
  take_gallery_picture(seen);
  return seen.shot;
}

TEST(Render, OutlinesAreOnePixelAndTheCursorIsAccent) {
  const std::optional<Screenshot> ringed = gallery_picture(true);
  const std::optional<Screenshot> typing = gallery_picture(false);
  ASSERT_TRUE(ringed && typing);
  const Screenshot& shot = *ringed;
  const ImU32 background = IM_COL32(10, 13, 15, 255);
  const ImU32 card_fill = IM_COL32(5, 7, 8, 255);

  SCOPED_TRACE("card edge");
  const int card_x = static_cast<int>(kCard.centre().x);
  const ImU32 card_line = pixel(shot, card_x, static_cast<int>(kCard.min.y));
  EXPECT_NE(card_line, card_fill);
  expect_crisp_edge(shot, card_x, static_cast<int>(kCard.min.y), background, card_fill, card_line);
  EXPECT_EQ(pixel(shot, card_x, static_cast<int>(kCard.max.y) - 1), card_line);
  EXPECT_EQ(pixel(shot, card_x, static_cast<int>(kCard.max.y)), background);

  SCOPED_TRACE("secondary button border and its focus ring");
  const int button_x = static_cast<int>(kSecondary.min.x) + 8;
  const int top = static_cast<int>(kSecondary.min.y);
  const ImU32 button_fill = pixel(shot, button_x, top + 2);
  const ImU32 border = pixel(shot, button_x, top);
  EXPECT_NE(border, button_fill);
  EXPECT_EQ(pixel(shot, button_x, top + 1), button_fill);
  // The ring runs 3 px outside the button, between two rows of background.
  const ImU32 ring = pixel(shot, button_x, top - 3);
  EXPECT_NE(ring, background);
  EXPECT_EQ(pixel(shot, button_x, top - 2), background);
  EXPECT_EQ(pixel(shot, button_x, top - 4), background);
  EXPECT_EQ(pixel(shot, button_x, top - 1), background);

  SCOPED_TRACE("text cursor");
  // A full column of accent inside the focused field, clear of its accent border.
  const ImU32 accent = IM_COL32(92, 200, 255, 255);
  int accent_columns = 0;
  const int mid = static_cast<int>(kLoginField.centre().y);
  for (int x = static_cast<int>(kLoginField.min.x) + 2; x < static_cast<int>(kLoginField.max.x) - 2; ++x) {
    accent_columns += pixel(*typing, x, mid) == accent ? 1 : 0;
  }
  EXPECT_EQ(accent_columns, 1);
}

// A scene whose frames change only in part: a square that moves, a label that changes, under a
// translucent veil that spans both places. Drawn from frame `changes_at` on in its second
// state; the picture is the eighth frame's.
std::optional<Screenshot> moving_picture(int changes_at) {
  std::vector<Screenshot> shots = testing::window_pictures(
      [changes_at](int frame) {
        const bool second = frame >= changes_at;
        const Painter painter = window_painter();
        painter.list->AddRectFilled({100, 100}, {500, 300}, opaque(Rgb{40, 60, 80}));
        const float x = second ? 330.5f : 60.25f;  // first partly off the card, over the background
        painter.list->AddRectFilled({x, 140.7f}, {x + 61.3f, 201.4f}, opaque(palette::kAccent));
        painter.list->AddCircleFilled({x + 30, 250}, 17.5f, opaque(Rgb{250, 120, 40}));
        paint_text_at(painter, 120, 110, {}, second ? "second state" : "first", 15, Family::Regular, text_colour(255),
                      0);
        painter.list->AddRectFilled({110, 130.5f}, {470.5f, 280}, IM_COL32(255, 255, 255, 40));
      },
      {8});
  if (shots.empty()) {
    return std::nullopt;
  }
  return std::move(shots.front());
}

// The window keeps its picture between frames and draws again only the tiles that changed: the
// picture after such a frame is the one a window drawing that frame whole shows.
TEST(Render, APartlyRedrawnPictureEqualsTheSameFrameDrawnWhole) {
  const std::optional<Screenshot> partly = moving_picture(4);
  const std::optional<Screenshot> whole = moving_picture(1);
  ASSERT_TRUE(partly && whole);
  ASSERT_EQ(partly->rgba.size(), whole->rgba.size());
  int differing = 0;
  for (std::size_t i = 0; i < whole->rgba.size(); ++i) {
    differing += partly->rgba[i] != whole->rgba[i] ? 1 : 0;
  }
  EXPECT_EQ(differing, 0);
  // And the second state is what both show: the square moved.
  EXPECT_EQ(pixel(*whole, 360, 170), pixel(*whole, 360, 171));
  EXPECT_NE(pixel(*whole, 110, 170), pixel(*whole, 360, 170));
}

// The pictures of the first two frames of a window that shows text in a size and with
// characters the first frame's atlas lacks: accented Latin at a light size of its own, and
// Hebrew, which only the system's faces hold.
std::vector<Screenshot> beyond_pictures(FontSet set, testing::FontsBuilt built = testing::FontsBuilt::ByTheCreator) {
  return testing::window_pictures(
      [](int) {
        const Painter painter = window_painter();
        paint_text_at(painter, 40, 60, {},
                      "Caf\xC3\xA9 \xC3\x9C"
                      "ber 28",
                      28, Family::Light, text_colour(255), 0);
        paint_text_at(painter, 40, 140, {}, "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D Rook", 14, Family::Regular,
                      text_colour(255), 0);
      },
      {1, 2}, set, built);
}

bool same_picture(const Screenshot& a, const Screenshot& b) {
  return a.width == b.width && a.height == b.height && a.rgba == b.rgba;
}

// A window that starts with the first frame's fonts only shows, from its second frame on,
// exactly what a window with every font from the start shows (whose Hebrew too comes in the
// second frame, from the system's faces): the whole set was built, its texture uploaded and the
// picture drawn again whole.
TEST(Render, TextBeyondTheFirstFramesFontsIsDrawnRightFromTheSecondFrame) {
  const std::vector<Screenshot> whole = beyond_pictures(FontSet::Whole);
  const std::vector<Screenshot> first_only = beyond_pictures(FontSet::FirstFrameFirst);
  ASSERT_EQ(whole.size(), 2u);
  ASSERT_EQ(first_only.size(), 2u);
  EXPECT_FALSE(same_picture(first_only[0], whole[0])) << "the first frame had every font: nothing was left out";
  EXPECT_TRUE(same_picture(first_only[1], whole[1]));

  // The same fonts, built on a thread of their own while the window opens.
  const std::vector<Screenshot> beside =
      beyond_pictures(FontSet::FirstFrameFirst, testing::FontsBuilt::BesideTheOpening);
  ASSERT_EQ(beside.size(), 2u);
  EXPECT_TRUE(same_picture(beside[0], first_only[0]));
  EXPECT_TRUE(same_picture(beside[1], whole[1]));
}

// A list's bullet shows its colour whole, on every renderer the window may use: the letter "·"
// alone reached a fifth to a third of it. It stands where the letter's dot would, on the middle
// of the first row's x-height.
class RenderBullets : public ::testing::TestWithParam<const char*> {};

TEST_P(RenderBullets, ABulletReachesItsColourOnTheMiddleOfTheXHeight) {
  const std::string driver = GetParam();
  test::ScopedEnv env;
  env.set("SDL_RENDER_DRIVER", driver);
  // As the lists draw them: PLAY's what's new and the patch notes (13 on rows of 18.2), the
  // uninstall list (13 on 18.85).
  struct Row {
    ImVec2 at;
    float line_height;
    const char* text;
  };
  const Row kRows[] = {{{252, 100}, 18.2f, "Faster downloads when the server is busy."},
                       {{252, 124.2f}, 18.2f, "Team voice keeps your volume for each player."},
                       {{252.5f, 160.3f}, 18.85f, "Vantor (the game and its files)"}};
  constexpr float kMeasureX = 600;  // an "x" on each row, for its x-height
  constexpr float kSize = 13;
  std::string drawn_by;
  std::vector<Screenshot> shots = testing::window_pictures(
      [&](int) {
        if (const char* name = ImGui::GetIO().BackendRendererName) {
          drawn_by = name;
        }
        const Painter painter = window_painter();
        for (const Row& row : kRows) {
          paint_bullet(painter, row.at, kSize, opaque(palette::kAccent), row.line_height);
          for (const auto& [x, text] : {std::pair{row.at.x + 13.5f, row.text}, std::pair{row.at.x + kMeasureX, "x"}}) {
            paint_galley(painter, {x, row.at.y},
                         layout_text(*painter.fonts, text, kSize, Family::Regular, opaque(palette::kLightGrey), 0, true,
                                     506, row.line_height));
          }
        }
      },
      {3});
  if (driver != "software" && drawn_by != driver) {
    GTEST_SKIP() << "SDL's " << driver << " driver doesn't start here (the window drew with " << drawn_by << ")";
  }
  ASSERT_EQ(shots.size(), 1u);
  const Screenshot& shot = shots.front();
  const ImU32 accent = opaque(palette::kAccent) | IM_COL32(0, 0, 0, 255);
  const auto near = [](ImU32 a, ImU32 b) {
    for (int shift : {IM_COL32_R_SHIFT, IM_COL32_G_SHIFT, IM_COL32_B_SHIFT}) {
      if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 3) {
        return false;
      }
    }
    return true;
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.text);
    // The bullet's pixels in its colour, and the rows of the "x" beside it.
    int full = 0;
    int top = INT32_MAX;
    int bottom = -1;
    int x_top = INT32_MAX;
    int x_bottom = -1;
    for (int y = static_cast<int>(row.at.y); y < static_cast<int>(row.at.y + row.line_height) + 1; ++y) {
      for (int x = static_cast<int>(row.at.x); x < static_cast<int>(row.at.x) + 12; ++x) {
        if (near(pixel(shot, x, y), accent)) {
          ++full;
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
      }
      for (int x = static_cast<int>(row.at.x + kMeasureX) - 1; x < static_cast<int>(row.at.x + kMeasureX) + 10; ++x) {
        if (pixel(shot, x, y) != IM_COL32(10, 13, 15, 255)) {
          x_top = std::min(x_top, y);
          x_bottom = std::max(x_bottom, y);
        }
      }
    }
    EXPECT_GE(full, 4) << "pixels of the bullet in the accent colour";
    ASSERT_GE(x_bottom, x_top);
    EXPECT_NEAR((top + bottom) / 2.0, (x_top + x_bottom) / 2.0, 1.0) << "the bullet on the middle of the x-height";
  }
  testing::save_magnified("bullets-" + driver + ".png", shot, {{240, 92}, {560, 184}}, 4);
}

INSTANTIATE_TEST_SUITE_P(Drivers, RenderBullets, ::testing::Values("software", "opengl", "opengles2"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace render_test
}  // namespace vantor::ui
