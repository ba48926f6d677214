/*
 * Chooses the sentence, tone and setup offer shown for the push-to-talk backend in use, with one
 * visitor case for each backend state. The configured key matters only under X11, where a side
 * mouse button gets a warning if the backend can't read mouse buttons. A portal trigger or a
 * failure reason is embedded in the text as given.
 */
#include "voice/ptt_reach.h"

#include <string_view>
#include <variant>

namespace vantor::voice {

namespace {

namespace pb = squadcomm::ptt_backend;

// X11 reports no state for the side buttons through the core protocol; XInput 2 does.
bool is_side_button(const squadcomm::PttKey* key) {
  // A null key, meaning none is set or the name is unknown, is never a side button, so it gets the
  // plain X11 text.
  return key != nullptr && (key->name == "MOUSE4" || key->name == "MOUSE5");
}

}  // namespace

ReachText push_to_talk_reach_text(const squadcomm::PttBackend& status, const squadcomm::PttKey* key) {
  struct Visitor {
    const squadcomm::PttKey* key;
    ReachText operator()(const pb::Starting&) const { return {"Starting…", Tone::Muted, false}; }
    ReachText operator()(const pb::Windows&) const {
      return {"Works everywhere: with the launcher minimised, in the tray or behind the game.", Tone::Muted, false};
    }
    ReachText operator()(const pb::Evdev&) const {
      return {"Works everywhere (read from the keyboard and mouse devices).", Tone::Muted, false};
    }
    ReachText operator()(const pb::X11& x) const {
      // Wayland is checked first, so its warning wins over the side-button one even for MOUSE4.
      if (x.wayland) {
        return {
            "On Wayland this key is seen only while an X11 window has the focus. Join the input group for a "
            "system-wide key.",
            Tone::Warn, false};
      }
      // With `mouse` set, the side buttons can be read, and MOUSE4 gets the plain text.
      if (!x.mouse && is_side_button(key)) {
        return {
            "Works everywhere on this X11 desktop, but X11 doesn’t report mouse buttons 4 and 5: those work only "
            "while the launcher has the focus, unless you join the input group. A keyboard key works everywhere.",
            Tone::Warn, false};
      }
      return {"Works everywhere on this X11 desktop.", Tone::Muted, false};
    }
    ReachText operator()(const pb::Portal& p) const {
      return {"Works everywhere: a desktop shortcut (Wayland), asked for as " + p.trigger +
                  ". Your desktop may have changed it: see its shortcut settings.",
              Tone::Muted, false};
    }
    ReachText operator()(const pb::PortalAsking&) const {
      return {"Asking your desktop to set up the shortcut: confirm it in its dialog.", Tone::Accent, false};
    }
    // Only this case sets `offer_setup`: the desktop shortcut is missing and could still be set
    // up.
    ReachText operator()(const pb::PortalRefused& r) const {
      return {"The desktop shortcut isn’t set up (" + r.text +
                  "). Until it is, the key works only while the launcher has the focus.",
              Tone::Warn, true};
    }
    ReachText operator()(const pb::None& n) const {
      // A reader opened with no source, for example, reads "Only while the launcher has the focus:
      // no key source."
      return {"Only while the launcher has the focus: " + n.text + ".", Tone::Warn, false};
    }
  };
  // std::visit needs a case for each alternative, so a new backend state won't compile until the
  // visitor has a case for it.
  return std::visit(Visitor{key}, status);
}

}  // namespace vantor::voice
