#pragma once

// The drawing of the two-factor section's bodies: the overview's state card and trusted-device
// panel, the forms' method cards and fields, the setup confirmation with its picture and key,
// and the backup codes. Each draws from the models of settings_model.h and the frame's
// snapshot, edits only the window's typed inputs, and returns what the player asked for; the
// page around it (header, foot bar, jobs) carries that out.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/engine_state.h"
#include "core/twofactor/calls.h"
#include "ui/kit/geometry.h"
#include "ui/twofactor/inputs.h"
#include "ui/twofactor/settings_model.h"

namespace vantor::ui {

// Whether the window runs on the engine (false in the preview: nothing typed is reshaped and
// no choice is kept) and when the frame is.
struct SectionClock {
  std::int64_t now = 0;
  std::chrono::steady_clock::time_point instant;
  bool live = false;
};

// ---- The overview ---------------------------------------------------------------------------

// The card under the header: "Password only" and OFF, or the method and ON.
void draw_state_card(std::optional<TwoFactorMethod> method);
// The lines under the state card while two-factor sign-in is off.
void draw_off_lines(const TwoFactorStatus& status);
// The rows while it is on, and the three buttons under them; the mode a button opens.
[[nodiscard]] std::optional<SettingsMode> draw_on_rows(const TwoFactorStatus& status, bool busy);

struct TrustedPanelIntent {
  std::optional<DevicesToForget> forget;
  bool sign_out_and_forget = false;
};
[[nodiscard]] TrustedPanelIntent draw_trusted_panel(const TrustedPanelModel& panel);

// ---- The forms ------------------------------------------------------------------------------

// The masked password field of the forms; true when the text changed this frame.
bool two_factor_password_field(const Rect& rect, std::string& text, bool enabled);

// "Send again" as a link (true when clicked) or its countdown, anchored left-centre at (x, y).
bool send_again_button(float x, float y, std::int64_t mail_again_at, std::int64_t now);

struct FormIntent {
  bool send_again = false;
};
// A form's body: the method cards (for the forms that choose one), the password, the code
// while two-factor sign-in is on, and the error or notice line.
[[nodiscard]] FormIntent draw_form_body(const TwoFactorSettings& settings, TwoFactorInputs& inputs,
                                        const SectionClock& clock);

// ---- The setup confirmation -----------------------------------------------------------------

struct SetupIntent {
  bool copy_key = false;
  bool send_again = false;
};
// The picture and key (app) or the mail's line (e-mail), and the first-code field, for the
// setup in progress (`settings.setup`).
[[nodiscard]] SetupIntent draw_setup_body(const PendingSetup& setup, const TwoFactorSettings& settings,
                                          TwoFactorInputs& inputs, const SectionClock& clock);

// ---- The backup codes -----------------------------------------------------------------------

// The codes in their box, the tips and COPY ALL TEN; true when that button was pressed.
[[nodiscard]] bool draw_backup_codes(const std::vector<std::string>& codes, const std::optional<CopyPress>& last_copy,
                                     std::chrono::steady_clock::time_point instant);

}  // namespace vantor::ui
