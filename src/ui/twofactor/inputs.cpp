/*
 * Keeps the typed two-factor text and flags in step with the engine's snapshot each frame.
 * sync_two_factor_inputs compares the remembered ticket, tries left and settings generation with
 * the state to decide when to wipe typed text and ask for focus. It also tracks page changes to
 * close the settings form or start one status read. reset_settings_inputs is the common way to
 * close the form and wipe its texts.
 */
#include "ui/twofactor/inputs.h"

#include "base/wipe.h"

namespace vantor::ui {

void reset_settings_inputs(TwoFactorInputs& inputs) {
  inputs.settings_mode.reset();
  inputs.mode_method.reset();
  inputs.chosen_method.reset();
  wipe_text(inputs.settings_password);
  wipe_text(inputs.settings_code);
  wipe_text(inputs.first_code);
}

SyncResult sync_two_factor_inputs(TwoFactorInputs& inputs, const EngineState& state, Page page, bool live) {
  SyncResult result;
  if (!live) {
    return result;
  }
  const auto& step = state.two_factor.code_step;
  if (!step) {
    // This runs once after a step ends, because the cleared seen_ticket makes later frames skip
    // it.
    if (!inputs.seen_ticket.empty()) {
      inputs.seen_ticket.clear();
      inputs.seen_tries_left.reset();
      wipe_text(inputs.typed_code);
      inputs.trust_device = false;
      result.screen_focus_again = true;
    }
  } else if (step->ticket != inputs.seen_ticket) {
    inputs.seen_ticket = step->ticket;
    inputs.seen_tries_left = step->tries_left;
    wipe_text(inputs.typed_code);
    inputs.trust_device = false;
    inputs.focus_request = std::string(kCodeStepField);
  } else if (step->tries_left != inputs.seen_tries_left) {
    // A wrong code was answered: the tick stays.
    inputs.seen_tries_left = step->tries_left;
    wipe_text(inputs.typed_code);
    inputs.focus_request = std::string(kCodeStepField);
  }

  const bool signed_in = state.account.has_value();
  if (inputs.section_open && page != Page::Settings) {
    inputs.section_open = false;
    reset_settings_inputs(inputs);
  }
  if (!signed_in) {
    inputs.status_requested = false;
    reset_settings_inputs(inputs);
  }
  if (page == Page::Settings) {
    // The status read starts once per arrival on Settings, and only when signed in.
    if (!inputs.was_on_settings) {
      inputs.was_on_settings = true;
      if (signed_in) {
        inputs.status_requested = true;
        result.start_status_read = true;
      }
    }
  } else {
    inputs.was_on_settings = false;
  }

  const TwoFactorSettings& settings = state.two_factor.settings;
  if (settings.generation != inputs.seen_generation) {
    inputs.seen_generation = settings.generation;
    reset_settings_inputs(inputs);
  }
  // The account's method changed since the form opened, so the form is closed.
  if (inputs.settings_mode && settings.status && settings.status->method != inputs.mode_method) {
    reset_settings_inputs(inputs);
  }
  // Once a setup is pending, the password and code that started it are wiped and focus moves to
  // the first code; the emptiness check makes this happen only once.
  if (settings.setup && (!inputs.settings_password.empty() || !inputs.settings_code.empty())) {
    wipe_text(inputs.settings_password);
    wipe_text(inputs.settings_code);
    inputs.focus_request = std::string(kFirstCodeField);
  }
  return result;
}

}  // namespace vantor::ui
