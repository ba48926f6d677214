#pragma once

#include <cstdint>
#include <string_view>

#include "ui/model/page.h"

namespace vantor::ui {

// The screen number of a preview state name ("ready" -> 13), compared exactly; kNoScreen for
// any other text.
[[nodiscard]] std::uint8_t parse_ui_state(std::string_view name);

}  // namespace vantor::ui
