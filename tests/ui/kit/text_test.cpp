#include "ui/kit/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "imgui_internal.h"
#include "platform/fonts.h"
#include "support/temp_dir.h"
#include "ui/headless_gui.h"
#include "ui/kit/text_edit.h"
#include "ui/kit/widgets.h"

namespace vantor::ui {
namespace text_test {

class TextTest : public ::testing::Test {
 protected:
  testing::HeadlessGui gui;
  const Fonts& fonts = current_fonts();

  Galley plain(std::string_view text, float size = 14, float spacing = 0) {
    return layout_text(fonts, text, size, Family::Regular, text_colour(255), spacing, false, 0, std::nullopt);
  }
  // Paints inside a frame and returns the rectangle and how many vertices were added.
  std::pair<Rect, int> paint(const std::function<Rect(const Painter&)>& draw) {
    Rect r;
    int added = 0;
    gui.frame([&] {
      Painter painter = window_painter();
      const int before = painter.list->VtxBuffer.Size;
      r = draw(painter);
      added = painter.list->VtxBuffer.Size - before;
    });
    return {r, added};
  }
};

struct AnchorCase {
  const char* name;
  Anchor anchor;
  float shift_x;  // in text widths
  float shift_y;  // in text heights
};

TEST_F(TextTest, PaintTextAtPlacesTheTextByItsAnchor) {
  const AnchorCase cases[] = {
      {"left top", {HAlign::Left, VAlign::Top}, 0, 0},
      {"centre centre", {HAlign::Centre, VAlign::Centre}, -0.5f, -0.5f},
      {"right bottom", {HAlign::Right, VAlign::Bottom}, -1, -1},
      {"right top", {HAlign::Right, VAlign::Top}, -1, 0},
      {"left bottom", {HAlign::Left, VAlign::Bottom}, 0, -1},
  };
  const Galley galley = plain("INSTALL", 13, 2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [rect, added] = paint([&](const Painter& p) {
      return paint_text_at(p, 500, 300, c.anchor, "INSTALL", 13, Family::Regular, text_colour(255), 2);
    });
    EXPECT_FLOAT_EQ(rect.min.x, 500 + c.shift_x * galley.size.x);
    EXPECT_FLOAT_EQ(rect.min.y, 300 + c.shift_y * galley.size.y);
    EXPECT_NEAR(rect.width(), galley.size.x, 1e-3);
    EXPECT_NEAR(rect.height(), galley.size.y, 1e-3);
    EXPECT_GT(added, 0);
  }
  // Right-bottom puts the text's corner exactly on the point.
  const auto [corner, added] = paint([&](const Painter& p) {
    return paint_text_at(p, 321.5f, 77.25f, {HAlign::Right, VAlign::Bottom}, "Ready", 16, Family::Medium,
                         text_colour(255), 0);
  });
  EXPECT_EQ(corner.max.x, 321.5f);
  EXPECT_EQ(corner.max.y, 77.25f);
}

TEST_F(TextTest, EmptyTextPaintsNothingAndHasZeroWidthAtTheAnchor) {
  const auto [rect, added] = paint([&](const Painter& p) {
    return paint_text_at(p, 40, 50, {HAlign::Centre, VAlign::Top}, "", 14, Family::Regular, text_colour(255), 1);
  });
  EXPECT_EQ(added, 0);
  EXPECT_EQ(rect.min.x, 40);
  EXPECT_EQ(rect.width(), 0);
  EXPECT_EQ(rect.min.y, 50);
}

TEST_F(TextTest, ElisionKeepsWhatFitsAndEndsWithAnEllipsis) {
  const std::string text = "C:/Games/Vantor/a-very-long-folder-name-that-goes-on";
  const Galley whole = plain(text);
  // A text that fits is unchanged.
  const Galley fits = layout_text_elided(fonts, text, 14, Family::Regular, text_colour(255), 0, whole.size.x + 1);
  EXPECT_FALSE(fits.elided);
  EXPECT_EQ(fits.quads.size(), whole.quads.size());
  EXPECT_FLOAT_EQ(fits.size.x, whole.size.x);

  for (float max_width : {40.0f, 120.0f, whole.size.x - 1}) {
    SCOPED_TRACE(max_width);
    const Galley cut = layout_text_elided(fonts, text, 14, Family::Regular, text_colour(255), 0, max_width);
    EXPECT_TRUE(cut.elided);
    EXPECT_EQ(cut.rows.size(), 1u);
    EXPECT_LE(cut.size.x, max_width);
    EXPECT_LT(cut.quads.size(), whole.quads.size());
    EXPECT_GT(cut.size.x, max_width - 20);  // as many characters as fit, even inside a word
  }
  const Galley ellipsis = plain("…");
  const Galley cut = layout_text_elided(fonts, "Supercalifragilistic", 14, Family::Regular, 0, 0, 50);
  EXPECT_EQ(cut.rows.size(), 1u);
  EXPECT_TRUE(cut.elided);
  EXPECT_GE(cut.size.x, ellipsis.size.x);
}

TEST_F(TextTest, WrapBreaksAtWordsAndUsesTheLineHeight) {
  const std::string text = "The file check found damaged files and will download them again";
  const Galley one_row = plain(text);
  const Galley wrapped = layout_text(fonts, text, 14, Family::Regular, 0, 0, true, 200, 21.0f);
  ASSERT_GT(wrapped.rows.size(), 1u);
  EXPECT_LE(wrapped.size.x, 200);
  EXPECT_FLOAT_EQ(wrapped.size.y, 21.0f * static_cast<float>(wrapped.rows.size()));
  // No word was split: every row ends at a word boundary, so the glyph count is unchanged.
  EXPECT_EQ(wrapped.quads.size(), one_row.quads.size());
  // Line breaks in the text start new rows even without wrapping.
  EXPECT_EQ(plain("From your authenticator app,\nor a backup code.").rows.size(), 2u);
}

// The glyphs of a galley by their place in the atlas: what it shows, whatever the spaces.
std::vector<std::pair<float, float>> glyphs_of(const Galley& galley) {
  std::vector<std::pair<float, float>> glyphs;
  for (const auto& q : galley.quads) glyphs.emplace_back(q.uv0.x, q.uv0.y);
  return glyphs;
}

TEST_F(TextTest, AWrappedSentenceThatNeedsTooManyRowsLosesItsMiddleNeverItsEnds) {
  constexpr float kWidth = 834;
  constexpr float kRow = 18.85f;
  const auto lay = [&](std::string_view text) {
    return layout_text_middle_elided(fonts, text, 13, Family::Regular, 0, kWidth, kRow, 4);
  };
  const auto sentence = [](std::size_t name_length) {
    return "The move to /media/rook/Games/" + std::string(name_length, 'v') + " was undone.";
  };
  const auto wrapped = [&](std::string_view text) {
    return layout_text(fonts, text, 13, Family::Regular, 0, 0, true, kWidth, kRow);
  };
  // A folder name of 200 characters wraps and shows whole.
  for (std::size_t length : {std::size_t{10}, std::size_t{200}}) {
    SCOPED_TRACE(length);
    const Galley whole = lay(sentence(length));
    EXPECT_FALSE(whole.elided);
    EXPECT_LE(whole.rows.size(), 4u);
    EXPECT_EQ(glyphs_of(whole), glyphs_of(wrapped(sentence(length))));
  }
  // One of 4,000 loses its middle: the sentence's start and its end stay, in four rows.
  const Galley cut = lay(sentence(4000));
  EXPECT_TRUE(cut.elided);
  EXPECT_EQ(cut.rows.size(), 4u);
  EXPECT_LE(cut.size.x, kWidth);
  const auto shown = glyphs_of(cut);
  const auto start = glyphs_of(wrapped("The move to /media/rook/Games/"));
  const auto end = glyphs_of(wrapped("vvv was undone."));
  ASSERT_GT(shown.size(), start.size() + end.size());
  EXPECT_TRUE(std::equal(start.begin(), start.end(), shown.begin()));
  EXPECT_TRUE(std::equal(end.rbegin(), end.rend(), shown.rbegin()));
  const auto ellipsis = glyphs_of(wrapped("\u2026"));
  EXPECT_NE(std::ranges::search(shown, ellipsis).begin(), shown.end());
}

// A word longer than half a row (a folder's path) starts on the row of the words before it and
// breaks at that row's end, unless the row is three quarters full already: carried whole to the
// next row, it would leave a row of a few words above it. Words of a sentence are carried whole.
TEST_F(TextTest, ALongPathStartsOnTheRowOfTheWordsBeforeIt) {
  constexpr float kWidth = 520;
  const auto wrapped = [&](std::string_view text) {
    return layout_text(fonts, text, 13, Family::Regular, 0, 0, true, kWidth, 18.85f);
  };
  const auto row_text = [](std::string_view text, const Galley::Row& row) {
    return std::string(text.substr(row.begin, row.end - row.begin));
  };
  // A path of `share` of a row's width.
  const auto path_of = [&](float share) {
    std::string path = "/media/rook/Games/";
    while (plain(path + "v", 13).size.x < kWidth * share) path += "v";
    return path;
  };
  const struct {
    const char* name;
    std::string lead;
    float share;
  } cases[] = {{"longer than a row", "The game was moved to ", 2.5f},
               {"most of a row", "The game was moved to ", 0.95f},
               {"over half a row", "Some or all of the game's files are in the folder ", 0.7f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string moved = c.lead + path_of(c.share) + ", which can't be reached now.";
    const Galley galley = wrapped(moved);
    ASSERT_GE(galley.rows.size(), 2u);
    EXPECT_TRUE(row_text(moved, galley.rows[0]).starts_with(c.lead + "/media/rook/Games/vvv"))
        << row_text(moved, galley.rows[0]);
    EXPECT_GT(galley.rows[0].width, kWidth * 0.9f);
    EXPECT_EQ(glyphs_of(galley), glyphs_of(plain(moved, 13)));  // nothing lost or doubled
  }

  // A row three quarters full carries the path to the next one.
  std::string full;
  while (plain(full + "word ", 13).size.x < kWidth * 0.8f) full += "word ";
  const std::string late = full + path_of(2.5f);
  const Galley carried = wrapped(late);
  ASSERT_GE(carried.rows.size(), 2u);
  EXPECT_EQ(row_text(late, carried.rows[0]), full);
  EXPECT_TRUE(row_text(late, carried.rows[1]).starts_with("/media/rook/Games/vvv"));

  // Words of a sentence break only between words.
  const std::string words = "Vantor was installed in a folder that isn't there now, so nothing is downloaded.";
  const std::string twice = words + " " + words;
  for (const Galley::Row& row : wrapped(twice).rows) {
    EXPECT_TRUE(row.end == twice.size() || twice[row.end - 1] == ' ') << row_text(twice, row);
  }
}

TEST_F(TextTest, LetterSpacingFollowsEveryCharacter) {
  const Galley tight = plain("CODE", 11, 0);
  const Galley spaced = plain("CODE", 11, 2);
  EXPECT_FLOAT_EQ(spaced.size.x, tight.size.x + 4 * 2);
}

TEST_F(TextTest, SectionsWithoutColourTakeThePaintersColour) {
  const Galley galley =
      layout_sections(fonts,
                      {{.text = "Couldn't save: ", .size = 13, .family = Family::Regular},
                       {.text = "disk full", .size = 13, .family = Family::Semi, .colour = text_colour(255)}},
                      {});
  int without = 0;
  for (const auto& q : galley.quads) {
    without += q.colour ? 0 : 1;
  }
  EXPECT_EQ(without, 13);  // "Couldn't save:" without the spaces
}

TEST_F(TextTest, EveryFamilyHasEveryCharacterTheTextsUse) {
  const ImWchar* ranges = glyph_ranges();
  for (int family = 0; family < kFamilyCount; ++family) {
    for (float size : baked_sizes(static_cast<Family>(family))) {
      const ImFont* font = fonts.pick(static_cast<Family>(family), size).font;
      for (const ImWchar* r = ranges; r[0] != 0; r += 2) {
        for (unsigned c = r[0]; c <= r[1]; ++c) {
          if ((c >= 0x7F && c < 0xA0) || c == 0x201B) {
            continue;  // control characters, and a reversed quote no text uses
          }
          ASSERT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
              << "family " << family << " size " << size << " U+" << std::hex << c;
        }
      }
    }
  }
}

TEST_F(TextTest, CaptionsAreUpperCaseSemi11WithSpacing2) {
  const std::string caption = "Code";
  const auto [painted, added] =
      paint([&](const Painter& p) { return paint_caption(p, 10, 10, caption, text_colour(255)); });
  const Galley upper = layout_text(fonts, "CODE", 11, Family::Semi, 0, 2, false, 0, std::nullopt);
  EXPECT_FLOAT_EQ(painted.width(), upper.size.x);
  EXPECT_EQ(caption, "Code");
}

TEST(UpperCase, UsesFullUnicodeCaseMapping) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Code", "CODE"},
      {"straße", "STRASSE"},
      {"équipe déjà prête", "ÉQUIPE DÉJÀ PRÊTE"},
      {"it’s 2 × 3 — ok", "IT’S 2 × 3 — OK"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(to_upper(in), out);
  }
}

TEST(MonospaceFont, FilesOutsideTheSizeRuleAreIgnored) {
  test::TempDir dir;
  const std::pair<std::uintmax_t, bool> cases[] = {
      {0, false}, {1000, false}, {1001, true}, {8'388'607, true}, {8'388'608, false}};
  for (const auto& [bytes, accepted] : cases) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(acceptable_font_size(bytes), accepted);
    const auto path = dir.path() / ("font-" + std::to_string(bytes) + ".ttf");
    {
      std::ofstream out(path, std::ios::binary);
      out << std::string(static_cast<std::size_t>(bytes), 'x');
    }
    const auto data = read_font_file(path.string());
    EXPECT_EQ(data.has_value(), accepted);
    if (data) {
      EXPECT_EQ(data->size(), bytes);
    }
  }
  EXPECT_FALSE(read_font_file((dir.path() / "missing.ttf").string()).has_value());
}

}  // namespace text_test
}  // namespace vantor::ui

namespace vantor::ui {
namespace text_test {

bool cjk_face_installed() {
  for (const platform::FontFile& file : platform::fallback_font_files()) {
    if (file.path.find("CJK") != std::string::npos || file.path.find("wqy") != std::string::npos ||
        file.path.find("DroidSansFallback") != std::string::npos) {
      if (std::filesystem::exists(file.path)) return true;
    }
  }
  return false;
}

// Whether any quad of the draw list (from `first` on) shows the replacement glyph "�".
bool draws_replacement(const ImDrawList& list, int first, const ImFontGlyph& replacement) {
  for (int i = first; i < list.VtxBuffer.Size; ++i) {
    const ImVec2 uv = list.VtxBuffer[i].uv;
    if (uv.x >= replacement.U0 && uv.x <= replacement.U1 && uv.y >= replacement.V0 && uv.y <= replacement.V1 &&
        replacement.U1 > replacement.U0) {
      return true;
    }
  }
  return false;
}

TEST(Scripts, NamesInSeveralScriptsDrawFromSomeFaceNotAsReplacement) {
  ASSERT_TRUE(std::filesystem::exists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"))
      << "DejaVu Sans comes with the build's font packages";
  testing::HeadlessGui gui;
  // Of different lengths: each gets a field of its own.
  std::vector<std::string> names = {"Łódź Żółć", "Привет, Ёжик", "Ελληνικά!", "Čeština ŠŤŘ", "Türkçe ğış", "עברית"};
  if (cjk_face_installed()) {
    names.push_back("日本 東京");
  }
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::string typed;
    const std::string id = "name-" + std::to_string(name.size());
    const Rect field = Rect::from_size(100, 100, 400, 40);
    auto draw = [&] {
      text_field(field, id, typed, false, 15, 12, std::nullopt, "", 254);
      paint_text_at(window_painter(), 100, 200, {}, name, 14, Family::Semi, text_colour(255), 0);
      paint_text_at(window_painter(), 100, 240, {}, name, 13, Family::Mono, text_colour(255), 0);
    };
    request_text_focus(id);
    gui.frame(draw);
    gui.frame(draw);
    queue_typed_text(name);
    gui.frame(draw);
    EXPECT_EQ(typed, name);
    // The frame that met the characters asked for them; from the next one on they are drawn.
    gui.frame(draw);
    gui.frame(draw);
    EXPECT_FALSE(fonts_waiting());
    const ImFontGlyph& replacement = *current_fonts().pick(Family::Regular, 15).font->FallbackGlyph;
    EXPECT_FALSE(draws_replacement(*gui.list(), 0, replacement));
  }
  for (unsigned c : {0x0141u, 0x0416u, 0x03A9u}) {  // Ł Ж Ω, now in every family
    for (int family = 0; family < kFamilyCount; ++family) {
      EXPECT_NE(
          current_fonts().pick(static_cast<Family>(family), 14).font->FindGlyphNoFallback(static_cast<ImWchar>(c)),
          nullptr)
          << "family " << family << " U+" << std::hex << c;
    }
  }
}

// Characters beyond U+FFFF: an emoji in a service's text is drawn from the symbol face, at the
// text's size; one that no face holds is drawn as "�" (and the text itself keeps it).
TEST(Scripts, CharactersBeyondTheBasicPlaneDrawFromAFaceThatHoldsThem) {
  const bool symbols = std::ranges::any_of(platform::fallback_font_files(), [](const platform::FontFile& file) {
    return file.path.find("Symbola") != std::string::npos && std::filesystem::exists(file.path);
  });
  ASSERT_TRUE(symbols) << "Symbola comes with the build's font packages";
  testing::HeadlessGui gui;
  const std::string pad = "Rook \xF0\x9F\x8E\xAE";  // Rook 🎮
  auto draw = [&] { paint_text_at(window_painter(), 100, 200, {}, pad, 14, Family::Regular, 0, 0); };
  gui.frame(draw);
  EXPECT_TRUE(fonts_waiting());
  gui.frame(draw);
  EXPECT_FALSE(fonts_waiting());
  const ImFontGlyph& replacement = *current_fonts().pick(Family::Regular, 14).font->FallbackGlyph;
  EXPECT_FALSE(draws_replacement(*gui.list(), 0, replacement));
  const Galley galley = layout_text(current_fonts(), "\xF0\x9F\x8E\xAE", 14, Family::Regular, 0, 0, false, 0, {});
  ASSERT_EQ(galley.quads.size(), 1u);
  const float height = galley.quads[0].p1.y - galley.quads[0].p0.y;
  EXPECT_GT(height, 6);
  EXPECT_LT(height, 20);

  const std::string unheld = "\xF4\x8F\xBF\xBD";  // U+10FFFD, private use
  auto draw_unheld = [&] { paint_text_at(window_painter(), 100, 200, {}, unheld, 14, Family::Regular, 0, 0); };
  gui.frame(draw_unheld);
  gui.frame(draw_unheld);
  EXPECT_TRUE(draws_replacement(*gui.list(), 0, replacement));
}

// The window reads the system's faces on a worker. Whether the worker is done before a frame
// meets a character only those faces hold, or after (its faces then come too late and are
// dropped), the character is drawn from them.
TEST(Scripts, FallbackFacesReadOnAWorkerReachTheAtlasWhicheverComesFirst) {
  struct Case {
    const char* name;
    bool worker_first;
  };
  for (const Case& c : {Case{"worker first", true}, Case{"character first", false}}) {
    SCOPED_TRACE(c.name);
    testing::HeadlessGui gui;
    std::function<void()> read = fallback_font_reader();
    if (c.worker_first) {
      std::jthread(read).join();
    }
    const std::string hebrew = "\xD7\xA2\xD7\x91\xD7\xA8\xD7\x99\xD7\xAA";  // עברית
    auto draw = [&] { paint_text_at(window_painter(), 100, 200, {}, hebrew, 14, Family::Regular, 0, 0); };
    gui.frame(draw);
    gui.frame(draw);
    if (!c.worker_first) {
      std::jthread(read).join();
    }
    gui.frame(draw);
    EXPECT_FALSE(fonts_waiting());
    const ImFont& font = *current_fonts().pick(Family::Regular, 14).font;
    EXPECT_NE(font.FindGlyphNoFallback(static_cast<ImWchar>(0x05E2)), nullptr);
    EXPECT_FALSE(draws_replacement(*gui.list(), 0, *font.FallbackGlyph));
  }
}

TEST(Scripts, ACharacterNoFaceHoldsIsTheReplacementAndAsksOnlyOnce) {
  testing::HeadlessGui gui;
  const std::string private_use = "\xEE\x80\x80";  // U+E000
  auto draw = [&] { paint_text_at(window_painter(), 100, 200, {}, private_use, 14, Family::Regular, 0, 0); };
  gui.frame(draw);
  EXPECT_TRUE(fonts_waiting());
  EXPECT_FALSE(refresh_fonts(ImGui::GetIO())) << "no face holds it: the atlas stays as it is";
  gui.frame(draw);
  EXPECT_FALSE(fonts_waiting());
  const ImFontGlyph& replacement = *current_fonts().pick(Family::Regular, 14).font->FallbackGlyph;
  EXPECT_TRUE(draws_replacement(*gui.list(), 0, replacement));
}

// The first frame's atlas holds its own sizes and ASCII only. The whole set is built by the
// first refresh after a frame (never before one), into the same font set the views hold; what
// the first frame met and lacked, from the window's own set or from the system's faces, is
// drawn from the frame after.
TEST(FirstFrameFonts, TheWholeSetFollowsTheFirstFrameIntoTheFontsTheViewsHold) {
  testing::HeadlessGui gui;
  ImGuiIO& io = ImGui::GetIO();
  install_fonts(io, FontSet::FirstFrameFirst);
  const Fonts& held = current_fonts();
  EXPECT_NE(held.pick(Family::Light, 28).scale, 1.0f) << "28 is no size of the first frame";
  EXPECT_EQ(held.pick(Family::Regular, 14).font->FindGlyphNoFallback(0x00E9), nullptr);
  EXPECT_TRUE(fonts_waiting());
  EXPECT_FALSE(refresh_fonts(io)) << "before the first frame";

  const std::string latin = "Caf\xC3\xA9";                        // Café
  const std::string hebrew = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";  // שלום
  auto draw = [&] {
    paint_text_at(window_painter(), 100, 100, {}, latin, 28, Family::Light, 0, 0);
    paint_text_at(window_painter(), 100, 200, {}, hebrew, 14, Family::Regular, 0, 0);
  };
  gui.frame(draw);  // its refresh comes before the frame: nothing yet
  EXPECT_TRUE(fonts_waiting());
  EXPECT_TRUE(refresh_fonts(io));
  EXPECT_FALSE(fonts_waiting());
  EXPECT_FALSE(refresh_fonts(io)) << "the whole set is built once";

  EXPECT_EQ(&current_fonts(), &held);
  const Fonts::Pick light = held.pick(Family::Light, 28);
  EXPECT_EQ(light.scale, 1.0f);
  EXPECT_EQ(light.font->FontSize, 28.0f);
  for (float size : baked_sizes(Family::Semi)) {
    EXPECT_EQ(held.pick(Family::Semi, size).scale, 1.0f) << size;
  }
  EXPECT_EQ(io.FontDefault, held.pick(Family::Regular, 14).font);
  const ImFont& regular = *held.pick(Family::Regular, 14).font;
  EXPECT_NE(regular.FindGlyphNoFallback(0x00E9), nullptr);
  EXPECT_NE(regular.FindGlyphNoFallback(0x05E9), nullptr);
  gui.frame(draw);
  EXPECT_FALSE(draws_replacement(*gui.list(), 0, *light.font->FallbackGlyph));
  EXPECT_FALSE(draws_replacement(*gui.list(), 0, *regular.FallbackGlyph));
}

}  // namespace text_test
}  // namespace vantor::ui
