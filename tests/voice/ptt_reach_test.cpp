/*
 * Checks push_to_talk_reach_text against a table of push-to-talk backend statuses, each paired
 * with a key name, comparing the returned text, tone and setup offer. Each name is turned into a
 * PttKey through find_ptt_key, and a null name is passed as a null key pointer.
 */
#include "voice/ptt_reach.h"

#include <gtest/gtest.h>

#include <string>

namespace vantor::voice {
namespace ptt_reach_test {

namespace pb = squadcomm::ptt_backend;
using squadcomm::find_ptt_key;

// Expected whenever X11 sees the key everywhere: a keyboard key, MOUSE3, no key at all, or MOUSE4
// when the status has mouse set and wayland unset.
constexpr const char* kX11Everywhere = "Works everywhere on this X11 desktop.";
// Expected, with the Warn tone, only for MOUSE4 and MOUSE5 under X11{} with its default flags.
// MOUSE3 in that same status gets kX11Everywhere, so the warning is tied to those two side
// buttons.
constexpr const char* kX11SideButtons =
    "Works everywhere on this X11 desktop, but X11 doesn’t report mouse buttons 4 and 5: those work only while the "
    "launcher has the focus, unless you join the input group. A keyboard key works everywhere.";

TEST(PushToTalkReachText, EveryStatus) {
  struct Case {
    squadcomm::PttBackend status;
    const char* key;  // null: no key set
    ReachText want;
  };
  // Only the refused portal case expects offer_setup to be true. PortalAsking is the only case
  // with the Accent tone.
  const Case cases[] = {
      {pb::Starting{}, "V", {"Starting…", Tone::Muted, false}},
      {pb::Windows{},
       "V",
       {"Works everywhere: with the launcher minimised, in the tray or behind the game.", Tone::Muted, false}},
      {pb::Evdev{}, "MOUSE4", {"Works everywhere (read from the keyboard and mouse devices).", Tone::Muted, false}},
      {pb::X11{.wayland = true, .mouse = true},
       "V",
       {"On Wayland this key is seen only while an X11 window has the focus. Join the input group for a system-wide "
        "key.",
        Tone::Warn, false}},
      {pb::X11{.wayland = false, .mouse = true}, "MOUSE4", {kX11Everywhere, Tone::Muted, false}},
      {pb::X11{}, "MOUSE4", {kX11SideButtons, Tone::Warn, false}},
      {pb::X11{}, "MOUSE5", {kX11SideButtons, Tone::Warn, false}},
      {pb::X11{}, "MOUSE3", {kX11Everywhere, Tone::Muted, false}},
      {pb::X11{}, "F12", {kX11Everywhere, Tone::Muted, false}},
      {pb::X11{}, nullptr, {kX11Everywhere, Tone::Muted, false}},
      {pb::Portal{"CTRL+V"},
       "V",
       {"Works everywhere: a desktop shortcut (Wayland), asked for as CTRL+V. Your desktop may have changed it: see "
        "its shortcut settings.",
        Tone::Muted, false}},
      {pb::PortalAsking{},
       "V",
       {"Asking your desktop to set up the shortcut: confirm it in its dialog.", Tone::Accent, false}},
      {pb::PortalRefused{"cancelled"},
       "V",
       {"The desktop shortcut isn’t set up (cancelled). Until it is, the key works only while the launcher has the "
        "focus.",
        Tone::Warn, true}},
      {pb::None{"no thread: out of memory"},
       "V",
       {"Only while the launcher has the focus: no thread: out of memory.", Tone::Warn, false}},
  };
  for (const Case& c : cases) {
    const squadcomm::PttKey* key = c.key == nullptr ? nullptr : find_ptt_key(c.key);
    // Without this check, a name missing from the key table would reach the function as null and
    // be tested as "no key". Instead the loop stops and prints the name.
    ASSERT_TRUE(c.key == nullptr || key != nullptr) << c.key;
    const ReachText got = push_to_talk_reach_text(c.status, key);
    // The status's debug text names the failing case, since several cases expect the same text.
    EXPECT_EQ(got.text, c.want.text) << squadcomm::ptt_backend_debug(c.status);
    EXPECT_EQ(got.tone, c.want.tone) << got.text;
    EXPECT_EQ(got.offer_setup, c.want.offer_setup) << got.text;
  }
}

}  // namespace ptt_reach_test
}  // namespace vantor::voice
