#pragma once

// The two-factor section of SETTINGS: the card in the settings page's right column, and the
// section that takes the page's place while it is open (signed out, reading the status, the
// overview, a form, the setup confirmation, the new backup codes). The window never calls the
// service here: it starts the engine's two-factor jobs and setters, and only with an engine
// (the preview draws its sample data and starts nothing).

#include <cstdint>

#include "core/engine/engine_state.h"

namespace vantor::ui {

class LauncherApp;

namespace pages {

// The card at (804, 446)-(1088, 500); its link opens the section. Asks for the status once
// when none is known.
void two_factor_card(LauncherApp& app, const EngineState& state);

// The section's page for this frame. `enter`: Enter without a modifier was pressed (it sends a
// ready form or setup code).
void two_factor_settings_page(LauncherApp& app, const EngineState& state, std::int64_t now, bool enter);

// Back to the settings page: the section closes and what was typed into it goes.
void close_two_factor_section(LauncherApp& app);

}  // namespace pages
}  // namespace vantor::ui
