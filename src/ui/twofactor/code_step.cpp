#include "ui/twofactor/code_step.h"

namespace vantor::ui {

std::optional<ViewBanner> backup_code_banner(const EngineState& /*state*/) {
  return std::nullopt;
}

void code_step_texts(MainView& view, const EngineState& state, std::int64_t /*now*/) {
  if (state.two_factor.code_step) view.panel = panel::CodeStep{};
}

bool two_factor_preview_data(EngineState& /*state*/, std::string_view /*name*/, std::int64_t /*now*/) {
  return false;
}

}  // namespace vantor::ui
