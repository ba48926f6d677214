#include "platform/key_state.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <string>

#include "support/temp_dir.h"

// Xlib last: its macros (None, Bool) clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace vantor::platform {
namespace key_state_test {

// Needs a display: ctest runs it on a throw-away Xvfb (X11KeyState.OnAThrowAwayDisplay).
TEST(X11KeyState, SeesAKeyAndASideButtonPressedThroughXTest) {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') GTEST_SKIP() << "no X display";
  auto keys = open_x11_keys(name);
  ASSERT_TRUE(keys.has_value()) << keys.error();
  ASSERT_TRUE(keys->mouse) << "XInput 2 is missing";
  Display* tester = XOpenDisplay(name);
  ASSERT_NE(tester, nullptr);

  const auto press_key = [&](bool down) {
    XTestFakeKeyEvent(tester, KEY_V + 8, down ? True : False, CurrentTime);
    XSync(tester, False);
  };
  const auto press_button = [&](unsigned button, bool down) {
    XTestFakeButtonEvent(tester, button, down ? True : False, CurrentTime);
    XSync(tester, False);
  };
  const auto state = [&](std::uint16_t code) {
    keys->source->refresh(KeyScope::All);
    return keys->source->down(code);
  };

  EXPECT_FALSE(state(KEY_V));
  press_key(true);
  EXPECT_TRUE(state(KEY_V));
  EXPECT_FALSE(state(KEY_B));
  press_key(false);
  EXPECT_FALSE(state(KEY_V));

  EXPECT_FALSE(state(BTN_SIDE));
  press_button(8, true);
  EXPECT_TRUE(state(BTN_SIDE));
  EXPECT_FALSE(state(BTN_EXTRA));
  press_button(8, false);
  EXPECT_FALSE(state(BTN_SIDE));

  press_button(9, true);
  EXPECT_TRUE(state(BTN_EXTRA));
  press_button(9, false);
  XCloseDisplay(tester);
}

// The wait sleeps through a quiet display and wakes for a key or a button pressed or released
// through XTest (the raw events a grab-free client gets whatever window has the focus); the
// refresh after the wake sees the change.
TEST(X11KeyState, WaitSleepsWhileQuietAndWakesOnAPressOrRelease) {
  using namespace std::chrono_literals;
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') GTEST_SKIP() << "no X display";
  auto keys = open_x11_keys(name);
  ASSERT_TRUE(keys.has_value()) << keys.error();
  ASSERT_TRUE(keys->wakes) << "XInput 2.1 is missing";
  KeyStateSource& source = *keys->source;
  Display* tester = XOpenDisplay(name);
  ASSERT_NE(tester, nullptr);

  // Half a second with nothing pressed: the waits end by their limit, a few times at most.
  int waits = 0;
  int inputs = 0;
  for (const auto until = std::chrono::steady_clock::now() + 500ms; std::chrono::steady_clock::now() < until;) {
    ++waits;
    if (source.wait_for_change(250ms) == KeyWake::Input) ++inputs;
  }
  EXPECT_EQ(inputs, 0);
  EXPECT_LE(waits, 3);

  struct Case {
    const char* name;
    std::uint16_t code;
    std::function<void(bool down)> press;
  };
  const Case cases[] = {
      {"a key", KEY_V, [&](bool down) { XTestFakeKeyEvent(tester, KEY_V + 8, down ? True : False, CurrentTime); }},
      {"a side button", BTN_SIDE,
       [&](bool down) { XTestFakeButtonEvent(tester, 8, down ? True : False, CurrentTime); }},
  };
  for (const Case& c : cases) {
    for (const bool down : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (down ? " pressed" : " released"));
      // Waiting already, or about to: the event wakes the wait either way, long before its limit.
      auto woke = std::async(std::launch::async, [&] { return source.wait_for_change(5s); });
      c.press(down);
      XSync(tester, False);
      EXPECT_EQ(woke.get(), KeyWake::Input);
      source.refresh(KeyScope::All);
      EXPECT_EQ(source.down(c.code), down);
    }
  }
  XCloseDisplay(tester);
}

TEST(X11KeyState, NoDisplayIsAReason) {
  auto keys = open_x11_keys("");
  ASSERT_FALSE(keys.has_value());
  EXPECT_EQ(keys.error(), "no X11 display");
}

TEST(EvdevKeyState, RefusesAFolderWithoutAReadableKeyboard) {
  // Without the kernel's uinput there is no device to fake: a plain file in its place is not
  // an input device, and a missing folder is no input at all.
  test::TempDir dir;
  std::ofstream(dir / "event0") << "not a device";
  auto keys = open_evdev_keys(dir.path());
  ASSERT_FALSE(keys.has_value());
  EXPECT_EQ(keys.error(), "no readable keyboard device");

  auto missing = open_evdev_keys(dir / "nowhere");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().starts_with("no input devices (")) << missing.error();
}

TEST(EvdevKeyState, ReadsTheMachinesKeyboardsWhenAllowed) {
  if (::access("/dev/input", R_OK) != 0) GTEST_SKIP() << "no /dev/input here";
  auto keys = open_evdev_keys("/dev/input");
  if (!keys) GTEST_SKIP() << keys.error();
  (*keys)->refresh(KeyScope::All);
  EXPECT_FALSE((*keys)->down(KEY_MAX + 1));
}

}  // namespace key_state_test
}  // namespace vantor::platform
