#pragma once

#include <cstdint>
#include <string_view>

namespace vantor::ui {

// Not a preview state name.
inline constexpr std::uint8_t kNoScreen = 255;

// The screen number of a preview state name ("ready" -> 13), compared exactly; kNoScreen for
// any other text.
[[nodiscard]] std::uint8_t parse_ui_state(std::string_view name);

}  // namespace vantor::ui
