#pragma once

// The push-to-talk name of a key pressed in the launcher window, for key capture ("SET KEY").

#include <optional>
#include <string_view>

#include "ui/kit/keys.h"

namespace vantor::ui::voice {

// The name of the key's row in the push-to-talk key table ("A", "7", "F12", "ESC", "PAGEUP"),
// or nothing for a key that has none (Backspace, Enter).
[[nodiscard]] std::optional<std::string_view> parse_ptt_key(Key key);

}  // namespace vantor::ui::voice
