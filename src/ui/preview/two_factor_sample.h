#pragma once

// The two-factor screens on sample data: what the preview's two-factor variants put into the
// sample state and into the window's typed inputs.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/engine_state.h"
#include "ui/model/page.h"
#include "ui/twofactor/inputs.h"

namespace vantor::ui {

// The sample status of an account with two-factor sign-in on by `method`.
[[nodiscard]] TwoFactorStatus two_factor_preview_status(TwoFactorMethod method, std::int64_t now);

// Fills the sample state's two-factor part for one of the fifteen two-factor variant names;
// false (the state untouched) for any other name.
bool two_factor_preview_data(EngineState& state, std::string_view name, std::int64_t now);

// The window's side of a two-factor variant: typed codes, the page and the open form. Does
// nothing for another name. `password` is the preview's sample password.
void apply_two_factor_preview(TwoFactorInputs& inputs, Page& page, std::string_view name, const std::string& password);

// The sample values the screens show, for tests that look for them.
[[nodiscard]] std::string_view preview_sample_code();
[[nodiscard]] std::string preview_sample_key();
[[nodiscard]] const std::vector<std::string>& preview_backup_codes();

}  // namespace vantor::ui
