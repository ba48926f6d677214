// Whole frames of the SDL shell with a text field: what the player types arrives as SDL's
// text input events (whole UTF-8, characters beyond U+FFFF among them) and keys.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "ui/kit/text_edit.h"
#include "ui/kit/widgets.h"
#include "ui/shell/shell.h"

namespace vantor::ui {
namespace text_input_test {

using namespace std::chrono_literals;

void push_text(const char* utf8) {
  SDL_Event event{};
  event.type = SDL_TEXTINPUT;
  std::strncpy(event.text.text, utf8, sizeof event.text.text - 1);
  SDL_PushEvent(&event);
}

void push_composition(const char* utf8) {
  SDL_Event event{};
  event.type = SDL_TEXTEDITING;
  std::strncpy(event.edit.text, utf8, sizeof event.edit.text - 1);
  SDL_PushEvent(&event);
}

// A key event as the display server's would arrive, with the modifiers held then (also kept
// as SDL's own state, which the toolkit reads).
void push_key(SDL_Scancode code, bool down, Uint16 mod = KMOD_NONE, bool repeat = false) {
  SDL_Event event{};
  event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  event.key.repeat = repeat ? 1 : 0;
  event.key.keysym.scancode = code;
  event.key.keysym.sym = SDL_GetKeyFromScancode(code);
  event.key.keysym.mod = mod;
  SDL_SetModState(static_cast<SDL_Keymod>(mod));
  SDL_PushEvent(&event);
}

// A window whose frames draw one text field; each frame's logic is a step of the script.
class FieldWindow final : public App {
 public:
  using Step = std::function<void(Frame&, int, const std::string&)>;
  explicit FieldWindow(Step step) : step_(std::move(step)) {}
  void logic(Frame& frame) override {
    step_(frame, ++frames_, text);
    frame.request_repaint_after(1ms);
  }
  void ui(Frame&) override {
    if (frames_ == 1) {
      request_text_focus("probe");
    }
    text_field(Rect::from_size(100, 100, 500, 40), "probe", text, false, 15, 12, std::nullopt, "", 0);
    carets.push_back(caret_rect(text_field_id("probe")));
  }

  std::string text;
  std::vector<std::optional<Rect>> carets;

 private:
  Step step_;
  int frames_ = 0;
};

TEST(ShellTextInput, TypedTextKeepsEveryCharacterAndTheCaretStepsOverAnEmoji) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  const std::string pad = "\xF0\x9F\x8E\xAE";  // 🎮
  const std::string typed = "Ада Ελένη 田中 محمد " + pad + "e\xCC\x81";
  FieldWindow* window = nullptr;  // lives while the shell runs
  std::vector<float> caret_xs;
  std::string seen;
  std::string last;
  const auto caret_x = [&] { return window->carets.back().value_or(Rect{}).min.x; };
  auto result = run_native({}, [&](CreationContext&) {
    install_fonts(ImGui::GetIO());
    auto app = std::make_unique<FieldWindow>([&](Frame& frame, int n, const std::string& text) {
      switch (n) {
        case 3:  // one event per piece, as an input method sends them
          for (const char* piece : {"Ада ", "Ελένη ", "田中 ", "محمد ", "\xF0\x9F\x8E\xAE", "e", "\xCC\x81"}) {
            push_text(piece);
          }
          break;
        case 5:
          push_composition("に");  // composed, not yet typed
          break;
        case 7:
          seen = text;
          caret_xs.push_back(caret_x());
          push_key(SDL_SCANCODE_LEFT, true);  // over "é"
          break;
        case 8:
          push_key(SDL_SCANCODE_LEFT, false);
          break;
        case 10:
          caret_xs.push_back(caret_x());
          push_key(SDL_SCANCODE_LEFT, true);  // over the emoji
          break;
        case 11:
          push_key(SDL_SCANCODE_LEFT, false);
          break;
        case 13:
          caret_xs.push_back(caret_x());
          push_composition("");
          push_text("|");
          break;
        case 15:
          last = text;
          frame.send(command::Close{});
          break;
        default:
          break;
      }
    });
    window = app.get();
    return app;
  });
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(seen, typed) << "the composition is no part of the text";
  EXPECT_EQ(last, "Ада Ελένη 田中 محمد |" + pad + "e\xCC\x81");
  ASSERT_EQ(caret_xs.size(), 3u);
  EXPECT_GT(caret_xs[0], caret_xs[1]);
  EXPECT_GT(caret_xs[1], caret_xs[2]);
  // The emoji is drawn at least as wide as a narrow letter: the caret moved over all of it.
  EXPECT_GT(caret_xs[1] - caret_xs[2], 4);
}

// The input method's candidate window is placed at the caret of the field being edited, and
// follows it when it moves.
TEST(ShellTextInput, TheInputMethodIsToldWhereTheCaretIs) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  FieldWindow* window = nullptr;  // lives while the shell runs
  std::vector<std::optional<Rect>> told;
  std::vector<std::optional<Rect>> drawn;
  auto result = run_native({}, [&](CreationContext&) {
    install_fonts(ImGui::GetIO());
    auto app = std::make_unique<FieldWindow>([&](Frame& frame, int n, const std::string&) {
      switch (n) {
        case 1:
          told.push_back(text_input_rect());  // nothing is edited yet
          break;
        case 3:
          push_text("abc");
          break;
        case 5:
        case 8:
          told.push_back(text_input_rect());
          drawn.push_back(window->carets.back());
          if (n == 5) {
            push_key(SDL_SCANCODE_HOME, true);
          }
          break;
        case 6:
          push_key(SDL_SCANCODE_HOME, false);
          break;
        case 9:
          frame.send(command::Close{});
          break;
        default:
          break;
      }
    });
    window = app.get();
    return app;
  });
  ASSERT_TRUE(result.has_value()) << result.error();
  ASSERT_EQ(told.size(), 3u);
  EXPECT_FALSE(told[0].has_value());
  for (std::size_t i = 0; i < 2; ++i) {
    ASSERT_TRUE(drawn[i].has_value());
    EXPECT_EQ(told[i + 1], drawn[i]) << i;
  }
  EXPECT_LT(drawn[1]->min.x, drawn[0]->min.x) << "Home took the caret, and the input method's window, left";
}

// The frame after a paste of characters new to the atlas is slow (the atlas is built again), and
// Ctrl+V is still held then: the text still holds one copy.
TEST(ShellTextInput, APasteHeldAcrossASlowFrameGoesInOnce) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  const std::string pasted = "\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 2024";
  std::string after_paste;
  std::string last;
  auto result = run_native({}, [&](CreationContext&) {
    install_fonts(ImGui::GetIO());
    SDL_SetClipboardText(pasted.c_str());
    return std::make_unique<FieldWindow>([&](Frame& frame, int n, const std::string& text) {
      switch (n) {
        case 3:
          push_key(SDL_SCANCODE_LCTRL, true, KMOD_LCTRL);
          push_key(SDL_SCANCODE_V, true, KMOD_LCTRL);
          break;
        case 5:
          after_paste = text;
          // Longer than the toolkit's key-repeat delay, as a frame that builds the atlas again.
          std::this_thread::sleep_for(400ms);
          break;
        case 7:
          push_key(SDL_SCANCODE_V, false, KMOD_LCTRL);
          push_key(SDL_SCANCODE_LCTRL, false);
          break;
        case 9:
          last = text;
          frame.send(command::Close{});
          break;
        default:
          break;
      }
    });
  });
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(after_paste, pasted);
  EXPECT_EQ(last, pasted) << "one copy";
}

// A key pressed and let go between two frames (a remote desktop or a macro tool taps that fast)
// still acts once; a key the system repeats acts once more for each repeat.
TEST(ShellTextInput, AKeyTappedWithinAFrameActsOnceAndEachRepeatOnceMore) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  std::string tapped;
  std::string repeated;
  auto result = run_native({}, [&](CreationContext&) {
    install_fonts(ImGui::GetIO());
    return std::make_unique<FieldWindow>([&](Frame& frame, int n, const std::string& text) {
      switch (n) {
        case 3:
          push_text("abcdef");
          break;
        case 5:
          push_key(SDL_SCANCODE_BACKSPACE, true);
          push_key(SDL_SCANCODE_BACKSPACE, false);
          break;
        case 7:
          tapped = text;
          push_key(SDL_SCANCODE_BACKSPACE, true);
          push_key(SDL_SCANCODE_BACKSPACE, true, KMOD_NONE, true);
          push_key(SDL_SCANCODE_BACKSPACE, true, KMOD_NONE, true);
          push_key(SDL_SCANCODE_BACKSPACE, false);
          break;
        case 9:
          repeated = text;
          frame.send(command::Close{});
          break;
        default:
          break;
      }
    });
  });
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(tapped, "abcde");
  EXPECT_EQ(repeated, "ab");
}

}  // namespace text_input_test
}  // namespace vantor::ui
