#pragma once

// The sign-in code step as the main view shows it: the texts and the panel record, and the
// banner after a sign-in with a backup code.

#include <cstdint>
#include <optional>
#include <string>

#include "core/engine/engine_state.h"
#include "ui/model/main_view.h"

namespace vantor::ui {

// The time left until `until` as "m:ss" (any number of minutes), "0:00" once it has passed.
[[nodiscard]] std::string wait_clock(std::int64_t until, std::int64_t now);

// The banner about the backup codes left after a sign-in with one; none otherwise.
[[nodiscard]] std::optional<ViewBanner> backup_code_banner(const EngineState& state);
// Rewrites the sign-in screen's record while a code step is pending; nothing otherwise.
void code_step_texts(MainView& view, const EngineState& state, std::int64_t now);

}  // namespace vantor::ui
