/*
 * Tests PttState: which key it watches, the one-shot key capture, and the push-to-talk status with
 * its debug text. A capture goes through arming, offering a key name, and taking it: arming is
 * needed first, a known key disarms, and taking empties the slot.
 */
#include "squadcomm/ptt_state.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace squadcomm {
namespace ptt_state_test {

TEST(PttState, WatchesOnlyKnownKeysOtherThanEscape) {
  struct Case {
    const char* name;
    const char* watched;  // nullptr: no key
  };
  const Case cases[] = {{"  f5 ", "F5"},   {"LSHIFT", "LSHIFT"}, {"esc", nullptr},
                        {" Esc", nullptr}, {"", nullptr},        {"F25", nullptr}};
  PttState state;
  for (const Case& c : cases) {
    // Starting each case from "V" shows that an unknown name or escape clears the watched key
    // instead of leaving the old one.
    state.set_ptt_key("V");
    state.set_ptt_key(c.name);
    const PttKey* key = state.ptt_key();
    if (c.watched == nullptr) {
      EXPECT_EQ(key, nullptr) << c.name;
    } else {
      ASSERT_NE(key, nullptr) << c.name;
      EXPECT_EQ(key->name, c.watched);
    }
  }
}

TEST(PttState, KeyCaptureTakesOneKnownKeyWhileArmed) {
  PttState state;
  state.offer_captured_key("F5");  // not armed: nothing
  EXPECT_EQ(state.take_captured_key(), std::nullopt);

  // arm_key_capture returns whether capture was already armed.
  EXPECT_FALSE(state.arm_key_capture());
  EXPECT_TRUE(state.arm_key_capture());   // already armed
  // An unknown name neither fills the slot nor disarms capture.
  state.offer_captured_key("NOT A KEY");  // unknown: still armed
  EXPECT_TRUE(state.capture_armed());
  state.offer_captured_key("esc");  // Escape is captured like any key; the launcher treats it
  EXPECT_FALSE(state.capture_armed());
  state.offer_captured_key("F5");  // disarmed: ignored
  // The captured key is stored under its table name, and a second take finds the slot empty.
  EXPECT_EQ(state.take_captured_key(), "ESC");
  EXPECT_EQ(state.take_captured_key(), std::nullopt);

  state.offer_captured_key("F5");
  state.set_capture_armed(true);
  // Spaces are trimmed and case is folded, so " mouse4 " is taken as "MOUSE4".
  state.offer_captured_key(" mouse4 ");
  EXPECT_EQ(state.take_captured_key(), "MOUSE4");
  // Arming empties a key nobody took.
  state.set_capture_armed(true);
  state.offer_captured_key("F5");
  state.arm_key_capture();
  EXPECT_EQ(state.take_captured_key(), std::nullopt);
}

TEST(PttState, StatusStartsAsStartingAndPrintsItsFields) {
  PttState state;
  EXPECT_TRUE(std::holds_alternative<ptt_backend::Starting>(state.ptt_status()));
  state.set_ptt_status(ptt_backend::X11{.wayland = true, .mouse = false});
  // ptt_backend_debug prints the variant's name, then its fields in braces, or its text in quoted
  // parentheses, or its name alone when it has no fields.
  EXPECT_EQ(ptt_backend_debug(state.ptt_status()), "X11 { wayland: true, mouse: false }");
  state.set_ptt_status(ptt_backend::None{.text = "no input devices"});
  EXPECT_EQ(ptt_backend_debug(state.ptt_status()), "None(\"no input devices\")");
  EXPECT_EQ(ptt_backend_debug(ptt_backend::Portal{.trigger = "F8"}), "Portal { trigger: \"F8\" }");
  EXPECT_EQ(ptt_backend_debug(ptt_backend::PortalAsking{}), "PortalAsking");
}

}  // namespace ptt_state_test
}  // namespace squadcomm
