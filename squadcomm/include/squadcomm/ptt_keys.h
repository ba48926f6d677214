#pragma once

// The push-to-talk keys: one fixed table of 107 keys and mouse buttons, by which keys are stored
// (`Settings::ptt_key`), shown and polled. The table never changes and lives for the whole
// program, so a found row can be held by reference from any thread.

#include <cstdint>
#include <span>
#include <string_view>

namespace squadcomm {

struct PttKey {
  std::string_view name;       // as stored: upper-case ASCII letters and digits ("LSHIFT", "KP0")
  std::string_view label;      // as shown ("LEFT SHIFT", "NUM 0")
  std::uint16_t windows_code;  // the Windows virtual-key code
  std::uint16_t linux_code;    // the Linux input-event code (KEY_ or BTN_)
};

// The rows in table order: letters, digits 1-9 and 0, F1-F20, modifiers, lock and space keys,
// punctuation, editing and navigation, keypad, the middle and side mouse buttons, ESC. Key
// capture takes the first of several keys pressed at once in this order.
[[nodiscard]] std::span<const PttKey> ptt_key_table();

// The row named `name` after trimming Unicode white space, ASCII letters compared without
// case; nothing when no row matches. Never allocates.
[[nodiscard]] const PttKey* find_ptt_key(std::string_view name);

// The row "ESC": stored, it means no key; captured, it cancels the capture.
[[nodiscard]] const PttKey& ptt_escape_key();

}  // namespace squadcomm
