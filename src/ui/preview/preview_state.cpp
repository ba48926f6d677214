/*
 * Looks a state name up in kPreviewStates by exact comparison; the first match wins.
 */
#include "ui/preview/preview_state.h"

namespace vantor::ui {

std::uint8_t parse_ui_state(std::string_view name) {
  for (const auto& [state, screen] : kPreviewStates) {
    if (state == name) return screen;
  }
  return kNoScreen;
}

}  // namespace vantor::ui
