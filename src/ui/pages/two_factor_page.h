#pragma once

// The two-factor section of SETTINGS: the card in the settings page's right column, and the
// section that takes the page's place while it is open (signed out, reading the status, the
// overview, a form, the setup confirmation, the new backup codes). The pages never call the
// service: they ask the frame for the engine's two-factor jobs and setters, which the preview
// drops (it draws its sample data and starts nothing).

#include "core/engine/engine_state.h"
#include "ui/model/request.h"
#include "ui/twofactor/inputs.h"

namespace vantor::ui::pages {

struct PageInput;
struct PageStates;

// The card at (804, 446)-(1088, 500); its link asks for the section. Asks for the status once
// when none is known.
void two_factor_card(TwoFactorInputs& inputs, const EngineState& state, const PageInput& input, Requests& requests);

// The section's page for this frame. Enter without a modifier (`input.plain_enter`) sends a
// ready form or setup code.
[[nodiscard]] Requests two_factor_settings_page(PageStates& states, const EngineState& state, const PageInput& input);

}  // namespace vantor::ui::pages
