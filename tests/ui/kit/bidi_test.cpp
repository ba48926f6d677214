#include "ui/kit/bidi.h"

#include <fribidi.h>
#include <gtest/gtest.h>

#include "base/utf8.h"
#include "imgui_internal.h"
#include "ui/headless_gui.h"
#include "ui/kit/text.h"

namespace vantor::ui {
namespace bidi_test {

std::u32string utf32(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    out.push_back(decode_utf8(text, i));
  }
  return out;
}

// FriBidi's own answer for one line: reordered, Arabic joined, controls removed.
std::u32string fribidi_line(std::string_view text) {
  const std::u32string logical = utf32(text);
  std::u32string visual(logical.size(), 0);
  FriBidiParType direction = FRIBIDI_PAR_ON;
  const auto len = static_cast<FriBidiStrIndex>(logical.size());
  EXPECT_NE(fribidi_log2vis(reinterpret_cast<const FriBidiChar*>(logical.data()), len, &direction,
                            reinterpret_cast<FriBidiChar*>(visual.data()), nullptr, nullptr, nullptr),
            0);
  std::erase(visual, bidi::kEmpty);
  return visual;
}

struct LineCase {
  const char* name;
  const char* text;
};

TEST(Bidi, LinesMatchFriBidisVisualOrder) {
  const LineCase cases[] = {
      {"latin", "Rook 42"},
      {"arabic name", "محمد"},
      {"mixed", "Rook محمد 42"},
      {"arabic first", "محمد Rook 42"},
      {"hebrew", "שלום עולם"},
      {"brackets mirrored", "(محمد) [x]"},
      {"lam alef ligature", "لا سلام"},
      {"arabic digits", "١٢٣ مرحبا"},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf32(bidi::visual_utf8(c.text)), fribidi_line(c.text));
  }
}

TEST(Bidi, LeftToRightTextIsLeftAsItIs) {
  for (std::string_view text : {"", "Player 1", "Ада Ελένη 田中", "a\nb\n", "\xEF\xBF\xBD"}) {
    EXPECT_FALSE(bidi::needs_bidi(utf32(text)));
    EXPECT_EQ(bidi::visual_utf8(text), text);
  }
}

TEST(Bidi, EachLineIsReorderedOnItsOwn) {
  EXPECT_EQ(utf32(bidi::visual_utf8("שלום\nRook 42\nאב")), U"םולש\nRook 42\nבא");
}

// A laid-out text's glyphs from left to right, as characters of the font they were drawn from.
std::u32string drawn(const Galley& galley, const ImFont& font, std::size_t row = 0) {
  std::u32string out;
  for (const Galley::Quad& q : galley.quads) {
    if (q.p0.y < galley.rows[row].top - 0.5f || q.p0.y >= galley.rows[row].top + galley.rows[row].height) {
      continue;
    }
    for (const ImFontGlyph& g : font.Glyphs) {
      if (g.U0 == q.uv0.x && g.V0 == q.uv0.y && g.U1 == q.uv1.x && g.V1 == q.uv1.y) {
        out.push_back(static_cast<char32_t>(g.Codepoint));
        break;
      }
    }
  }
  return out;
}

class BidiLayout : public ::testing::Test {
 protected:
  testing::HeadlessGui gui;
  // Lays out twice around a frame, so the atlas holds the characters met.
  Galley lay(std::string_view text, std::optional<float> wrap = std::nullopt, bool elide = false) {
    const auto once = [&] {
      const Fonts& fonts = current_fonts();
      if (elide) {
        return layout_text_elided(fonts, text, 20, Family::Regular, text_colour(255), 0, *wrap);
      }
      return layout_text(fonts, text, 20, Family::Regular, text_colour(255), 0, wrap.has_value(), wrap.value_or(0),
                         std::nullopt);
    };
    gui.frame([&] { (void)once(); });
    gui.frame([] {});
    return once();
  }
  const ImFont& font() { return *current_fonts().pick(Family::Regular, 20).font; }
};

TEST_F(BidiLayout, AMixedLineIsDrawnInFriBidisOrder) {
  const Galley galley = lay("Rook محمد 42");
  std::u32string expected = fribidi_line("Rook محمد 42");
  std::erase(expected, U' ');
  EXPECT_EQ(drawn(galley, font()), expected);
}

TEST_F(BidiLayout, AWrappedRightToLeftParagraphReadsFromItsFirstRowDown) {
  const Galley one_row = lay("אבג");
  const Galley galley = lay("אבג דהו", one_row.size.x * 1.5f);
  ASSERT_EQ(galley.rows.size(), 2u);
  EXPECT_EQ(drawn(galley, font(), 0), U"גבא");
  EXPECT_EQ(drawn(galley, font(), 1), U"והד");
  // The space the row broke after takes no room on either side.
  EXPECT_NEAR(galley.rows[0].width, one_row.size.x, 0.01f);
  EXPECT_NEAR(galley.quads.front().p0.x, one_row.quads.front().p0.x, 0.01f);
}

TEST_F(BidiLayout, AnElidedRightToLeftRowEndsWithTheMarkOnItsLeft) {
  const Galley galley = lay("אבגדהוזחטיכלמנסעפצקרשת", 80, true);
  ASSERT_TRUE(galley.elided);
  const std::u32string seen = drawn(galley, font());
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen.front(), U'…');
  EXPECT_EQ(seen.back(), U'א');
}

TEST_F(BidiLayout, CaretsStandOnTheLogicalTextInAMixedLine) {
  const std::string text = "Rook محمد";
  LayoutOptions options;
  options.with_places = true;
  const auto once = [&] {
    return layout_sections(current_fonts(), {{text, 20, Family::Regular, text_colour(255), 0}}, options);
  };
  gui.frame([&] { (void)once(); });
  gui.frame([] {});
  const Galley galley = once();
  ASSERT_EQ(galley.places.size(), 9u);
  const std::size_t arabic = text.find("م");
  const float after_space = galley.places[4].x1;  // "Rook " ends here
  // Before "R": the line's left edge. Before the first Arabic letter: the right edge of the
  // Arabic run, which ends the line. After the last letter: the run's left edge.
  EXPECT_FLOAT_EQ(caret_position(galley, 0, 0)->x, 0);
  EXPECT_NEAR(caret_position(galley, 0, arabic)->x, galley.size.x, 0.01f);
  EXPECT_NEAR(caret_position(galley, 0, text.size())->x, after_space, 0.01f);
  // The second Arabic letter's caret stands left of the first's.
  EXPECT_LT(caret_position(galley, 0, arabic + 2)->x, caret_position(galley, 0, arabic)->x);
  EXPECT_FALSE(caret_position(Galley{}, 0, 0).has_value());
}

}  // namespace bidi_test
}  // namespace vantor::ui
