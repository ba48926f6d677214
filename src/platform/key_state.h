#pragma once

// The state of keyboard keys and mouse buttons while another program has the focus, for push to
// talk. Keys are named by their Linux input-event codes (KEY_A = 30, BTN_MIDDLE = 274, ...).
// Nothing is grabbed: other programs keep receiving every key.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace vantor::platform {

// What one refresh asks the system for: some sources answer keys and mouse buttons with two
// separate questions, and a reader that watches one key needs only one of them.
enum class KeyScope : std::uint8_t { Keys, Buttons, All };

// `Buttons` for the mouse's buttons, `Keys` for every other code.
[[nodiscard]] KeyScope key_scope(std::uint16_t code);

// How a wait for a key's change ended.
enum class KeyWake : std::uint8_t {
  Input,   // the system reported a press or a release (or might have): refresh now
  Limit,   // the limit passed with nothing reported
  Unable,  // the source can't be told of changes and returned at once: the caller polls
};

class KeyStateSource {
 public:
  virtual ~KeyStateSource() = default;
  // Asks the system for the state of the keys of `scope` once; `down` answers from that answer,
  // and answers "up" for codes outside it.
  virtual void refresh(KeyScope scope) = 0;
  [[nodiscard]] virtual bool down(std::uint16_t code) const = 0;
  // Sleeps until the system reports a key or a button pressed or released, or `limit` passes.
  // A wake only says "look now": `refresh` stays the answer, and a press and release both made
  // between two refreshes can still go unseen, as with polling. Reports that came in before the
  // call and after the last refresh wake it at once, so none is lost between the two.
  [[nodiscard]] virtual KeyWake wait_for_change(std::chrono::milliseconds limit) = 0;
};

enum class KeyReaderKind : std::uint8_t {
  Evdev,  // the input devices under /dev/input: sees every key, whoever has the focus
  X11,    // the X server: sees keys while an X11 window has the focus (any window, under X11)
  None,
};

struct KeyReader {
  std::unique_ptr<KeyStateSource> source;  // null for None
  KeyReaderKind kind = KeyReaderKind::None;
  bool wayland = false;  // the session is a Wayland one (X11 then sees only its own windows)
  bool mouse = false;    // X11 reports the side mouse buttons (XInput 2)
  std::string reason;    // for None: why no reader runs
};

// The input devices in `folder` ("event*"): at least one readable keyboard is needed; readable
// mice join it for their buttons. Fails with the reason when there is none. Its wait watches
// the devices' key and button events (not the mice's motion).
[[nodiscard]] std::expected<std::unique_ptr<KeyStateSource>, std::string> open_evdev_keys(
    const std::filesystem::path& folder);

// A connection of its own to the X display named `display` (null: $DISPLAY). `mouse` tells
// whether XInput 2 answers for the mouse buttons; `wakes` whether the source can wait for
// changes (XInput 2.1's raw key and button events, which reach it whichever window has the
// focus), else its wait is `Unable`.
struct X11Keys {
  std::unique_ptr<KeyStateSource> source;
  bool mouse = false;
  bool wakes = false;
};
[[nodiscard]] std::expected<X11Keys, std::string> open_x11_keys(const char* display);

// The best reader this session allows: evdev, else X11, else none with the reasons.
[[nodiscard]] KeyReader open_key_reader();

}  // namespace vantor::platform
