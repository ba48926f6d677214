#include "ui/kit/text_edit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "base/utf8.h"
#include "ui/headless_gui.h"
#include "ui/kit/widgets.h"

namespace vantor::ui {
namespace text_edit_test {

// 🎮 (four bytes), "é" as e + U+0301, and a flag of two regional indicators.
const std::string kPad = "\xF0\x9F\x8E\xAE";
const std::string kAcute = "e\xCC\x81";
const std::string kFlag = "\xF0\x9F\x87\xAC\xF0\x9F\x87\xB7";

TEST(CaretSteps, MoveOverWholeCharactersAndWords) {
  const std::string text = "a" + kPad + kAcute + kFlag + "b";
  // Boundaries: 0 a 1 🎮 5 é 8 flag 16 b 17.
  const struct {
    const char* name;
    std::size_t at, next, previous, previous_code_point;
  } cases[] = {
      {"before the emoji", 1, 5, 0, 0},  {"after the emoji", 5, 8, 1, 1}, {"after the combining mark", 8, 16, 5, 6},
      {"after the flag", 16, 17, 8, 12}, {"at the end", 17, 17, 16, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(next_character(text, c.at), c.next);
    EXPECT_EQ(previous_character(text, c.at), c.previous);
    EXPECT_EQ(previous_code_point(text, c.at), c.previous_code_point);
  }
  const std::string words = "Rook  " + kPad + " 田中 محمد";
  EXPECT_EQ(next_word(words, 0), 6u);  // over the word and the spaces after it
  EXPECT_EQ(next_word(words, 6), 11u);
  EXPECT_EQ(previous_word(words, words.size()), words.find("محمد"));
  EXPECT_EQ(previous_word(words, 6), 0u);
}

TEST(ReplaceText, KeepsWhatIsTypedWithinTheLimitAndDropsControls) {
  const struct {
    const char* name;
    std::string text;
    std::size_t from, to;
    std::string typed;
    int limit;
    bool multiline;
    std::string expected;
    std::size_t caret;
  } cases[] = {
      {"an emoji is one character of the limit", "ab", 2, 2, kPad + kPad + "x", 4, false, "ab" + kPad + kPad, 10},
      {"a selection is replaced", "hello", 1, 4, kAcute, 0, false, "h" + kAcute + "o", 4},
      {"a single line drops breaks and tabs", "", 0, 0, "a\tb\r\nc\x7F", 0, false, "abc", 3},
      {"a multi-line edit keeps breaks as \\n", "", 0, 0, "a\r\nb\rc\n", 0, true, "a\nb\nc\n", 6},
      {"nothing fits at the limit", "abc", 3, 3, "d", 3, false, "abc", 3},
      {"a flag that would cross the limit stays out whole", "a", 1, 1, kAcute + kFlag, 4, false, "a" + kAcute, 4},
      {"a letter that would lose its accent stays out", "", 0, 0, "ab" + kAcute, 3, false, "ab", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.text;
    EXPECT_EQ(replace_text(text, c.from, c.to, c.typed, c.limit, c.multiline), c.caret);
    EXPECT_EQ(text, c.expected);
  }
}

class TextEditFrames : public ::testing::Test {
 protected:
  testing::HeadlessGui gui;

  // Types `text` a character a frame, as a player does.
  void type_slowly(std::string_view text, const std::function<void()>& draw) {
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t next = next_character(text, at);
      gui.type(std::string(text.substr(at, next - at)));
      gui.frame(draw);
      at = next;
    }
  }

  // Presses a key for one frame, with modifiers held, then lets it go for another.
  void tap(ImGuiKey_ key, const std::function<void()>& draw, bool ctrl = false, bool shift = false) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = ctrl;
    io.KeyShift = shift;
    gui.press(key);
    gui.frame(draw);
    io.KeyCtrl = io.KeyShift = false;
    gui.frame(draw);
  }

  // The glyph quads drawn in the text colour: their corners.
  std::vector<ImVec2> text_corners() const {
    std::vector<ImVec2> corners;
    const ImDrawList* list = gui.list();
    for (int i = 0; i < list->VtxBuffer.Size; ++i) {
      if (list->VtxBuffer[i].col == faded(text_colour(255))) {
        corners.push_back(list->VtxBuffer[i].pos);
      }
    }
    return corners;
  }
};

TEST_F(TextEditFrames, AFieldKeepsEveryScriptAndItsCaretStepsOverWholeCharacters) {
  const std::string name = "Ада Ελένη 田中 محمد " + kPad;
  std::string text;
  const Rect field = Rect::from_size(100, 100, 400, 40);
  auto draw = [&] { text_field(field, "name", text, false, 15, 12, std::nullopt, "", 254); };
  request_text_focus("name");
  gui.frame(draw);
  gui.type(name);
  gui.frame(draw);
  gui.type(kAcute + "!");
  gui.frame(draw);
  EXPECT_EQ(text, name + kAcute + "!");
  const ImGuiID id = text_field_id("name");
  const auto caret_x = [&] { return caret_rect(id).value_or(Rect{}).min.x; };
  std::vector<float> xs{caret_x()};
  for (int step = 0; step < 3; ++step) {  // over "!", "é" and the emoji
    tap(ImGuiKey_LeftArrow, draw);
    xs.push_back(caret_x());
  }
  EXPECT_TRUE(std::ranges::is_sorted(xs, std::greater<>())) << "each step moves the caret left";
  EXPECT_EQ(std::set<float>(xs.begin(), xs.end()).size(), xs.size());
  gui.type("|");
  gui.frame(draw);
  EXPECT_EQ(text, "Ада Ελένη 田中 محمد |" + kPad + kAcute + "!");
  // Shift+Right selects the emoji whole; Backspace takes it out.
  tap(ImGuiKey_RightArrow, draw, false, true);
  tap(ImGuiKey_Backspace, draw);
  EXPECT_EQ(text, "Ада Ελένη 田中 محمد |" + kAcute + "!");
  tap(ImGuiKey_Z, draw, true);
  EXPECT_EQ(text, "Ада Ελένη 田中 محمد |" + kPad + kAcute + "!") << "Ctrl+Z brings the emoji back";
}

TEST_F(TextEditFrames, CopyAndPasteCarryEveryCharacterButAPasswordIsNeverCopied) {
  std::string from = "田中 " + kPad;
  std::string to;
  std::string secret = "p" + kPad;
  const Rect a = Rect::from_size(100, 100, 300, 40);
  const Rect b = Rect::from_size(100, 200, 300, 40);
  const Rect c = Rect::from_size(100, 300, 300, 40);
  auto draw = [&] {
    text_field(a, "from", from, false, 15, 12, std::nullopt, "", 0);
    text_field(b, "to", to, false, 15, 12, std::nullopt, "", 0);
    text_field(c, "secret", secret, true, 15, 12, std::nullopt, "", 0);
  };
  const auto select_all_and = [&](const char* field, ImGuiKey_ key) {
    request_text_focus(field);
    gui.frame(draw);
    tap(ImGuiKey_A, draw, true);
    tap(key, draw, true);
  };
  ImGui::SetClipboardText("");
  select_all_and("from", ImGuiKey_C);
  EXPECT_EQ(std::string(ImGui::GetClipboardText()), from);
  request_text_focus("to");
  gui.frame(draw);
  tap(ImGuiKey_V, draw, true);
  EXPECT_EQ(to, from);
  select_all_and("secret", ImGuiKey_X);
  EXPECT_EQ(std::string(ImGui::GetClipboardText()), from) << "the password stays off the clipboard";
  EXPECT_EQ(secret, "p" + kPad);
}

TEST_F(TextEditFrames, EscapeLeavesTheFieldWithItsTextAndEnterReportsIt) {
  std::string text;
  TextEditResponse last;
  const Rect field = Rect::from_size(100, 100, 300, 40);
  auto draw = [&] { last = text_field(field, "f", text, false, 15, 12, std::nullopt, "", 0); };
  request_text_focus("f");
  gui.frame(draw);
  EXPECT_TRUE(last.gained_focus);
  gui.type(kPad);
  gui.frame(draw);
  gui.press(ImGuiKey_Escape);
  gui.frame(draw);
  EXPECT_FALSE(last.has_focus);
  EXPECT_TRUE(last.lost_focus);
  EXPECT_FALSE(last.enter_pressed);
  request_text_focus("f");
  gui.frame(draw);
  gui.type("x");
  gui.frame(draw);
  gui.press(ImGuiKey_Enter);
  gui.frame(draw);
  EXPECT_TRUE(last.enter_pressed);
  EXPECT_EQ(text, kPad + "x") << "the caret comes back at the end";
}

// On screen "ab בא": a click between the two Hebrew letters puts the caret after "א" in the
// text, and stepping back over "א" and the space selects across the change of direction:
// "b" and the space on the left, "א" apart on the right.
TEST_F(TextEditFrames, AClickInARightToLeftRunAndASelectionOverADirectionChange) {
  std::string text = "ab אב";
  const Rect field = Rect::from_size(100, 100, 400, 40);
  auto draw = [&] { text_field(field, "f", text, false, 20, 12, std::nullopt, "", 0); };
  request_text_focus("f");
  gui.frame(draw);
  gui.frame(draw);
  const ImGuiID id = text_field_id("f");
  const float line_end = caret_rect(id)->min.x;  // after "ב", the text's end: left of the run
  tap(ImGuiKey_Home, draw);
  tap(ImGuiKey_RightArrow, draw);
  tap(ImGuiKey_RightArrow, draw);
  tap(ImGuiKey_RightArrow, draw);
  ASSERT_EQ(caret_offset(id), 3u);
  const float run_end = caret_rect(id)->min.x;  // before "א": the run's right edge
  ASSERT_GT(run_end, line_end + 4);
  const float y = caret_rect(id)->centre().y;
  const float middle = (line_end + run_end) / 2;  // between "ב" and "א", near enough
  gui.click({middle, y}, [&] {
    draw();
    return false;
  });
  EXPECT_EQ(caret_offset(id), 5u);
  EXPECT_GT(caret_rect(id)->min.x, line_end);
  EXPECT_LT(caret_rect(id)->min.x, run_end);

  for (int step = 0; step < 3; ++step) {  // over "א", the space and "b"
    tap(ImGuiKey_LeftArrow, draw, false, true);
  }
  ASSERT_EQ(caret_offset(id), 1u);
  const ImU32 selection = faded(ImGui::ColorConvertFloat4ToU32(ImGui::GetStyleColorVec4(ImGuiCol_TextSelectedBg)));
  std::vector<float> xs;
  const ImDrawList* list = gui.list();
  for (int i = 0; i < list->VtxBuffer.Size; ++i) {
    if (list->VtxBuffer[i].col == selection) {
      xs.push_back(list->VtxBuffer[i].pos.x);
    }
  }
  ASSERT_EQ(xs.size(), 8u) << "two rectangles";
  std::ranges::sort(xs);
  EXPECT_NEAR(xs[3], line_end, 1) << "the first ends after the space, where the run begins";
  EXPECT_GT(xs[4], line_end + 2) << "the second begins right of \"ב\"";
  EXPECT_NEAR(xs[7], run_end, 1);
}

// The report's box: 4,000 characters wrap at its width on word boundaries, a word longer
// than the width is broken, and the box scrolls to keep the caret in view.
TEST_F(TextEditFrames, AMultiLineBoxWrapsAtItsWidthAndKeepsTheCaretInView) {
  std::string text;
  for (int i = 0; text.size() < 3800; ++i) {
    text += "word" + std::to_string(i) + " ";
  }
  text += std::string(150, 'W');  // longer than a row
  const Rect box{{264, 200}, {850, 400}};
  auto draw = [&] { text_area(box, "box", text, 14, "", 4000); };
  request_text_focus("box");
  gui.frame(draw);
  gui.frame(draw);
  const std::vector<ImVec2> corners = text_corners();
  ASSERT_FALSE(corners.empty());
  std::set<float> rows;
  for (const ImVec2& p : corners) {
    EXPECT_GE(p.x, box.min.x - 1);
    EXPECT_LE(p.x, box.max.x + 1);
    rows.insert(p.y);
  }
  EXPECT_GT(rows.size(), 20u) << "the text runs over many rows";
  const std::optional<Rect> caret = caret_rect(text_field_id("box"));
  ASSERT_TRUE(caret.has_value());
  EXPECT_GE(caret->min.y, box.min.y);
  EXPECT_LE(caret->max.y, box.max.y) << "scrolled down to the caret at the end";
  // Home on the last row goes to its start, the broken word's tail; Ctrl+Home to the top.
  tap(ImGuiKey_Home, draw);
  EXPECT_NEAR(caret_rect(text_field_id("box"))->min.x, box.min.x, 1);
  tap(ImGuiKey_Home, draw, true);
  EXPECT_NEAR(caret_rect(text_field_id("box"))->min.y, box.min.y, 1);
  gui.type("A");
  gui.frame(draw);
  EXPECT_EQ(text.substr(0, 6), "Aword0");
  EXPECT_LE(text.size(), 4000u);
}

TEST_F(TextEditFrames, UndoTakesBackAWordAtATimeAndBothRedoKeysBringItBack) {
  std::string text;
  const Rect field = Rect::from_size(100, 100, 400, 40);
  auto draw = [&] { text_field(field, "f", text, false, 15, 12, std::nullopt, "", 0); };
  request_text_focus("f");
  gui.frame(draw);
  type_slowly("hello world", draw);
  tap(ImGuiKey_Backspace, draw);
  tap(ImGuiKey_Backspace, draw);
  ASSERT_EQ(text, "hello wor");
  const struct {
    const char* name;
    ImGuiKey_ key;
    bool shift;
    const char* expected;
  } steps[] = {
      {"the Backspace run", ImGuiKey_Z, false, "hello world"},
      {"the second word", ImGuiKey_Z, false, "hello "},
      {"the first word", ImGuiKey_Z, false, ""},
      {"nothing further back", ImGuiKey_Z, false, ""},
      {"Ctrl+Shift+Z redoes", ImGuiKey_Z, true, "hello "},
      {"Ctrl+Y redoes", ImGuiKey_Y, false, "hello world"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    tap(step.key, draw, true, step.shift);
    EXPECT_EQ(text, step.expected);
  }
  gui.type("!");
  gui.frame(draw);
  tap(ImGuiKey_Y, draw, true);
  EXPECT_EQ(text, "hello world!") << "a change after an undo leaves nothing to redo";
}

// A field the window clears (the sign-in sends its password and empties it) starts a fresh
// history, and a password keeps none at all.
TEST_F(TextEditFrames, APasswordKeepsNoHistoryAndAClearedFieldStartsAFreshOne) {
  for (const bool password : {true, false}) {
    SCOPED_TRACE(password ? "password" : "plain field");
    std::string text;
    bool shown = true;
    const Rect field = Rect::from_size(100, 100, 400, 40);
    auto draw = [&] {
      if (shown) {
        text_field(field, "secret", text, password, 15, 12, std::nullopt, "", 0);
      }
    };
    request_text_focus("secret");
    gui.frame(draw);
    type_slowly("hunter2", draw);
    text.clear();  // as the sign-in does
    gui.frame(draw);
    tap(ImGuiKey_Z, draw, true);
    EXPECT_EQ(text, "");
    type_slowly("hunter2", draw);
    shown = false;  // signed out: the page is gone while the field is emptied
    gui.frame(draw);
    text.clear();
    shown = true;
    request_text_focus("secret");
    gui.frame(draw);
    tap(ImGuiKey_Z, draw, true);
    EXPECT_EQ(text, "");
    type_slowly("abc", draw);
    tap(ImGuiKey_Z, draw, true);
    EXPECT_EQ(text, password ? "abc" : "") << "a password's Ctrl+Z takes nothing back";
  }
}

// The login field keeps its text through a sign-in and a sign-out, but not what was typed into it
// before: a field that comes back after its page was gone starts a fresh history.
TEST_F(TextEditFrames, AFieldThatLeftTheScreenComesBackWithAFreshHistory) {
  std::string text;
  bool shown = true;
  const Rect field = Rect::from_size(100, 100, 400, 40);
  auto draw = [&] {
    if (shown) text_field(field, "login", text, false, 15, 12, std::nullopt, "", 0);
  };
  request_text_focus("login");
  gui.frame(draw);
  type_slowly("hunter2 rook", draw);
  tap(ImGuiKey_Z, draw, true);
  ASSERT_EQ(text, "hunter2 ");
  tap(ImGuiKey_Y, draw, true);
  ASSERT_EQ(text, "hunter2 rook");
  shown = false;  // signed in: the sign-in page is gone, its text kept for the next time
  gui.frame(draw);
  gui.frame(draw);
  shown = true;  // signed out
  request_text_focus("login");
  gui.frame(draw);
  tap(ImGuiKey_Z, draw, true);
  EXPECT_EQ(text, "hunter2 rook");
  type_slowly("s", draw);
  tap(ImGuiKey_Z, draw, true);
  EXPECT_EQ(text, "hunter2 rook") << "the new history still works";
}

TEST_F(TextEditFrames, BackspaceTakesAnEmojiSequenceWholeAndAnAccentBeforeItsLetter) {
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";
  const struct {
    const char* name;
    std::string text;
    std::string left;
  } cases[] = {
      {"a flag", "a" + kFlag, "a"},
      {"a family joined by zero-width joiners", "a" + family, "a"},
      {"a keycap", "a1\uFE0F\u20E3", "a"},
      {"a skin tone", "a\U0001F44D\U0001F3FD", "a"},
      {"a subdivision's flag", "a\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F", "a"},
      {"an accent typed after its letter", "a" + kAcute, "ae"},
      {"an emoji after a letter", "a" + kPad, "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.text;
    const Rect field = Rect::from_size(100, 100, 400, 40);
    auto draw = [&] { text_field(field, c.name, text, false, 15, 12, std::nullopt, "", 0); };
    request_text_focus(c.name);
    gui.frame(draw);
    tap(ImGuiKey_Backspace, draw);
    EXPECT_EQ(text, c.left);
  }
}

}  // namespace text_edit_test
}  // namespace vantor::ui
