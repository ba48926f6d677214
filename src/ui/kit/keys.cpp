/*
 * Names each key by indexing a fixed table of names with the key's numeric value.
 */
#include "ui/kit/keys.h"

namespace vantor::ui {

std::string_view key_name(Key key) {
  // The table is indexed by the enum's value, so its entries must follow the enum's declaration
  // order one for one; a new key needs its name at the same position, and kKeyCount sizes the
  // array from the last enumerator.
  static constexpr std::string_view kNames[kKeyCount] = {
      "ArrowDown", "ArrowLeft", "ArrowRight", "ArrowUp",     "Escape",
      "Tab",       "Backspace", "Enter",      "Space",       "Insert",
      "Delete",    "Home",      "End",        "PageUp",      "PageDown",
      "Comma",     "Backslash", "Slash",      "OpenBracket", "CloseBracket",
      "Backtick",  "Minus",     "Period",     "Equals",      "Semicolon",
      "Quote",     "Num0",      "Num1",       "Num2",        "Num3",
      "Num4",      "Num5",      "Num6",       "Num7",        "Num8",
      "Num9",      "A",         "B",          "C",           "D",
      "E",         "F",         "G",          "H",           "I",
      "J",         "K",         "L",          "M",           "N",
      "O",         "P",         "Q",          "R",           "S",
      "T",         "U",         "V",          "W",           "X",
      "Y",         "Z",         "F1",         "F2",          "F3",
      "F4",        "F5",        "F6",         "F7",          "F8",
      "F9",        "F10",       "F11",        "F12",         "F13",
      "F14",       "F15",       "F16",        "F17",         "F18",
      "F19",       "F20"};
  // For example Key::Num0 is value 26 and gives "Num0".
  return kNames[static_cast<int>(key)];
}

}  // namespace vantor::ui
