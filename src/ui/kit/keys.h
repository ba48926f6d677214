#pragma once

#include <cstdint>
#include <string_view>

namespace vantor::ui {

// The named keys the window reports (the toolkit's own key list is too short for push to
// talk).
enum class Key : std::uint8_t {
  ArrowDown,
  ArrowLeft,
  ArrowRight,
  ArrowUp,
  Escape,
  Tab,
  Backspace,
  Enter,
  Space,
  Insert,
  Delete,
  Home,
  End,
  PageUp,
  PageDown,
  Comma,
  Backslash,
  Slash,
  LeftBracket,
  RightBracket,
  Backtick,
  Minus,
  Period,
  Equals,
  Semicolon,
  Quote,
  Num0,
  Num1,
  Num2,
  Num3,
  Num4,
  Num5,
  Num6,
  Num7,
  Num8,
  Num9,
  A,
  B,
  C,
  D,
  E,
  F,
  G,
  H,
  I,
  J,
  K,
  L,
  M,
  N,
  O,
  P,
  Q,
  R,
  S,
  T,
  U,
  V,
  W,
  X,
  Y,
  Z,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  F13,
  F14,
  F15,
  F16,
  F17,
  F18,
  F19,
  F20,
};
inline constexpr int kKeyCount = static_cast<int>(Key::F20) + 1;

// The modifier keys held with a key press, or now.
struct Modifiers {
  bool alt = false;
  bool ctrl = false;
  bool shift = false;
  bool command = false;  // the system key (Super, Windows, the Mac command key)
};
// "ArrowDown", "Num0", "A", "F12", ...
std::string_view key_name(Key key);

}  // namespace vantor::ui
