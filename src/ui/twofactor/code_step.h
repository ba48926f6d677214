#pragma once

// The two-factor code step as the main view and the preview reach it. FIXME: these are the
// least the main view needs until the two-factor screens fill them in: no banner, the code
// step shown as its (empty) panel, and no preview data.

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/engine/engine_state.h"
#include "ui/model/main_view.h"

namespace vantor::ui {

// The banner about the backup codes, when the account has few left.
[[nodiscard]] std::optional<ViewBanner> backup_code_banner(const EngineState& state);
// Rewrites the sign-in screen's record while a code step is pending.
void code_step_texts(MainView& view, const EngineState& state, std::int64_t now);
// The two-factor part of a preview variant's sample state; false for names that aren't its.
bool two_factor_preview_data(EngineState& state, std::string_view name, std::int64_t now);

}  // namespace vantor::ui
