#include "ui/preview/preview_state.h"

#include <utility>

namespace vantor::ui {

std::uint8_t parse_ui_state(std::string_view name) {
  static constexpr std::pair<std::string_view, std::uint8_t> kStates[] = {
      {"starting", 0},    {"sign_in", 1},  {"install", 7},       {"preparing", 8},
      {"downloading", 9}, {"paused", 10},  {"verifying", 11},    {"repairing", 12},
      {"ready", 13},      {"update", 14},  {"error_server", 15}, {"error_damaged", 16},
      {"error_disk", 17}, {"problem", 18}, {"playing", 19},      {"self_update", 20},
  };
  for (const auto& [state, screen] : kStates) {
    if (state == name) return screen;
  }
  return kNoScreen;
}

}  // namespace vantor::ui
