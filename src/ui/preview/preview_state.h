#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "ui/model/page.h"

namespace vantor::ui {

// A --state name and the screen it shows.
struct PreviewState {
  std::string_view name;
  std::uint8_t screen = kNoScreen;
};
inline constexpr std::array<PreviewState, 16> kPreviewStates = {{
    {"starting", 0},
    {"sign_in", 1},
    {"install", 7},
    {"preparing", 8},
    {"downloading", 9},
    {"paused", 10},
    {"verifying", 11},
    {"repairing", 12},
    {"ready", 13},
    {"update", 14},
    {"error_server", 15},
    {"error_damaged", 16},
    {"error_disk", 17},
    {"problem", 18},
    {"playing", 19},
    {"self_update", 20},
}};

// The screen number of a preview state name ("ready" -> 13), compared exactly; kNoScreen for
// any other text.
[[nodiscard]] std::uint8_t parse_ui_state(std::string_view name);

}  // namespace vantor::ui
