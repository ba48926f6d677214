#include "platform/clipboard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// Xlib last: its macros (None, Bool) clash with names in the headers above.
#include "support/x11_clipboard_owner.h"

namespace vantor::platform {
namespace clipboard_test {

// Another program's text, whole or in pieces, as the window's paste reads it. Needs a display:
// ctest runs it on a throw-away Xvfb (X11KeyState.OnAThrowAwayDisplay).
TEST(X11Clipboard, TakesAnotherProgramsTextWholeOrInPiecesUpToTheLimit) {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') GTEST_SKIP() << "no X display";
  Display* display = XOpenDisplay(name);
  ASSERT_NE(display, nullptr);
  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XSync(display, False);
  const NativeWindow own{.x11_window = window};

  // "é" is two bytes: a limit of an odd number of bytes falls inside one.
  std::string accents;
  for (int i = 0; i < 600000; ++i) accents += "\xC3\xA9";
  struct Case {
    const char* name;
    std::string text;
    std::size_t limit;
    std::string expected;
    bool in_pieces;
  };
  const Case cases[] = {
      {"small, in one piece", "Ада Ελένη 田中 🎮", 1000, "Ада Ελένη 田中 🎮", false},
      {"2 MB in pieces", std::string(2'000'000, 'x'), 4'000'000, std::string(2'000'000, 'x'), true},
      {"2 MB in pieces, past the limit", std::string(2'000'000, 'x'), 1 << 20, std::string(1 << 20, 'x'), true},
      {"cut inside a character, in pieces", accents, 300'001, accents.substr(0, 300'000), true},
      {"cut inside a character, in one piece", accents.substr(0, 200'000), 7, accents.substr(0, 6), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::X11ClipboardOwner holder(name, c.text);
    ASSERT_TRUE(holder.owns());
    const auto pasted = x11_clipboard_text(own, c.limit);
    ASSERT_TRUE(pasted.has_value());
    EXPECT_EQ(pasted->size(), c.expected.size());
    EXPECT_TRUE(*pasted == c.expected);
    EXPECT_EQ(holder.incr_transfers(), c.in_pieces ? 1 : 0) << "the holder handed over all of it";
  }

  // Held by the window itself, or by no one: the caller's own read is asked.
  XSetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False), window, CurrentTime);
  XSync(display, False);
  EXPECT_EQ(x11_clipboard_text(own, 1000), std::nullopt);
  XSetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False), None, CurrentTime);
  XSync(display, False);
  EXPECT_EQ(x11_clipboard_text(own, 1000), std::nullopt);
  EXPECT_EQ(x11_clipboard_text(NativeWindow{}, 1000), std::nullopt) << "not an X11 window";
  XDestroyWindow(display, window);
  XCloseDisplay(display);
}

}  // namespace clipboard_test
}  // namespace vantor::platform
