#pragma once

// What the player types into the two-factor screens, kept by the window between frames, and
// the per-frame housekeeping that keeps it in step with the engine's snapshot.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/engine/engine_state.h"
#include "ui/model/page.h"

namespace vantor::ui {

// The form open in the two-factor section of the settings page.
enum class SettingsMode : std::uint8_t { TurnOn, ChangeMethod, TurnOff, NewBackupCodes };

// Names of the fields that can ask for the keyboard focus on their next draw.
inline constexpr std::string_view kCodeStepField = "twofactor-code";
inline constexpr std::string_view kFirstCodeField = "twofactor-first-code";
inline constexpr std::string_view kSettingsPasswordField = "twofactor-password";

struct CopyPress {
  std::string id;  // the copy button's widget id
  std::chrono::steady_clock::time_point at;
};

struct TwoFactorInputs {
  std::string typed_code;  // the code step's field
  bool trust_device = false;
  std::string seen_ticket;
  std::optional<std::uint32_t> seen_tries_left;
  std::optional<std::string> focus_request;  // one of the field names above
  std::string settings_password;
  std::string settings_code;
  std::string first_code;  // the code that confirms a setup
  std::optional<CopyPress> last_copy;
  std::uint32_t seen_generation = 0;
  bool section_open = false;
  bool status_requested = false;
  bool was_on_settings = false;
  std::optional<TwoFactorMethod> mode_method;  // the account's method when the form opened
  std::optional<TwoFactorMethod> chosen_method;
  std::optional<SettingsMode> settings_mode;
};

// Closes any settings form and empties what was typed into the settings page.
void reset_settings_inputs(TwoFactorInputs& inputs);

// What the frame should do after `sync_two_factor_inputs`.
struct SyncResult {
  bool start_status_read = false;
  bool screen_focus_again = false;  // the sign-in form should take the focus again
};

// Each frame, right after the snapshot; does nothing in the preview (`live` false).
[[nodiscard]] SyncResult sync_two_factor_inputs(TwoFactorInputs& inputs, const EngineState& state, Page page,
                                                bool live);

}  // namespace vantor::ui
