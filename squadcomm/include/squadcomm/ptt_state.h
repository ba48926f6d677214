#pragma once

// The push-to-talk record shared by the key reader, the launcher and the voice page: which key to
// watch, how the key reader is doing, and key capture ("SET KEY": the next key the player presses
// becomes the push-to-talk key). The key reader itself, and the question it asks the system,
// belong to the launcher.

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "squadcomm/ptt_keys.h"

namespace squadcomm {

namespace ptt_backend {
struct Starting {};  // the reader has not reported yet
struct Windows {};   // the reader polls the system's key state
struct Evdev {};     // a Linux input-device reader
struct X11 {
  bool wayland = false;
  bool mouse = false;
};
struct Portal {  // a desktop-portal shortcut
  std::string trigger;
};
struct PortalAsking {};
struct PortalRefused {
  std::string text;
};
struct None {  // no reader runs; the text says why
  std::string text;
};
}  // namespace ptt_backend

using PttBackend =
    std::variant<ptt_backend::Starting, ptt_backend::Windows, ptt_backend::Evdev, ptt_backend::X11, ptt_backend::Portal,
                 ptt_backend::PortalAsking, ptt_backend::PortalRefused, ptt_backend::None>;

// The status as the reader's start line writes it: the variant's name and its fields
// (`X11 { wayland: true, mouse: false }`, `None("no input devices")`).
[[nodiscard]] std::string ptt_backend_debug(const PttBackend& backend);

class PttState {
 public:
  // Watches the row named `name` (trimmed, any ASCII case); an unknown name or "ESC" watches no key.
  void set_ptt_key(std::string_view name);
  // The watched key, if any.
  [[nodiscard]] const PttKey* ptt_key() const;

  // Empties the captured slot and arms capture; true when capture was already armed.
  bool arm_key_capture();
  // Arms or disarms capture without touching the slot.
  void set_capture_armed(bool armed) { capture_armed_.store(armed); }
  [[nodiscard]] bool capture_armed() const { return capture_armed_.load(); }
  // A key pressed while capture is armed: a known name is captured (disarming capture); an
  // unknown one leaves capture armed; nothing changes while capture isn't armed.
  void offer_captured_key(std::string_view name);
  // The captured name, taken out of its slot.
  [[nodiscard]] std::optional<std::string> take_captured_key();

  [[nodiscard]] PttBackend ptt_status() const;
  void set_ptt_status(PttBackend status);

  // The key reader's own record of the key's last state.
  std::atomic<bool> held{false};
  // The player asked for the desktop setup of push to talk.
  std::atomic<bool> setup_requested{false};

 private:
  mutable std::mutex key_mutex_;
  const PttKey* key_ = nullptr;
  mutable std::mutex status_mutex_;
  PttBackend status_;
  std::mutex capture_mutex_;
  std::optional<std::string> captured_;
  std::atomic<bool> capture_armed_{false};
};

}  // namespace squadcomm
