#pragma once

// Every text and decision of the two-factor section of the settings page, built from the
// frame's snapshot and what the player typed; the drawing code only places them.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/engine_state.h"
#include "ui/kit/palette.h"
#include "ui/twofactor/inputs.h"

namespace vantor::ui {

// A text with its colour.
struct ToneText {
  std::string text;
  Rgb colour;
};

// ---- The card on the settings page --------------------------------------------------------

struct TwoFactorCardModel {
  ToneText value;
  std::string_view link;  // "OPEN" or "MANAGE"
};
// `live`: the window runs on the engine (not the preview).
[[nodiscard]] TwoFactorCardModel build_two_factor_card(const EngineState& state, bool live);

// ---- Lines shared by the section's pages --------------------------------------------------

// The page's error or notice line: the error with its lock-out clock (orange while the wait
// runs, red without one), "You can try again now." once the wait is over, or the notice in
// green; none when there is nothing to say.
[[nodiscard]] std::optional<ToneText> wait_clock_text(const TwoFactorSettings& settings, std::int64_t now);

// No guarded job runs and no lock-out waits.
[[nodiscard]] bool can_act(const TwoFactorSettings& settings, std::int64_t now);

// "Send again" as a link once the wait is over, else "Send again in m:ss".
struct SendAgain {
  std::string label;
  bool link = false;
};
[[nodiscard]] SendAgain send_again(std::int64_t mail_again_at, std::int64_t now);

// ---- The overview ---------------------------------------------------------------------------

struct OverviewRow {
  std::string label;
  ToneText value;
};
// The rows of an account with two-factor sign-in on: where codes come from, the backup codes
// left, and the date it was turned on when known.
[[nodiscard]] std::vector<OverviewRow> overview_rows(const TwoFactorStatus& status);

// The label of the first overview button: "CHANGE METHOD OR PHONE" for the app.
[[nodiscard]] std::string_view change_method_label(TwoFactorMethod method);

// The trusted devices panel: the first five devices, a line about the rest, and the sign-out
// link when any device (listed or not) is this PC.
struct TrustedRow {
  std::int64_t id = 0;
  std::string name;
  std::string detail;
  bool this_pc = false;
};
struct TrustedPanelModel {
  std::vector<TrustedRow> rows;
  std::optional<std::string> more;  // "and 2 more"
  bool links_active = false;        // FORGET and FORGET ALL act (no guarded job runs)
  bool sign_out_link = false;
  bool empty = true;  // no device is trusted
};
[[nodiscard]] TrustedPanelModel build_trusted_panel(const TwoFactorStatus& status, bool busy, std::int64_t now);

// The foot bar's status on the overview.
[[nodiscard]] ToneText overview_status(const TwoFactorSettings& settings, std::string_view account_name,
                                       std::int64_t now);

// ---- The forms ------------------------------------------------------------------------------

struct FormTexts {
  std::string_view title;
  std::string_view subtitle;
  std::string_view primary;
};
[[nodiscard]] FormTexts form_texts(SettingsMode mode);

// A method card of the TurnOn and ChangeMethod forms. `current` is the account's method now.
struct MethodCard {
  TwoFactorMethod method = TwoFactorMethod::App;
  std::string title;
  std::string text;
  bool enabled = false;
  bool chosen = false;
  bool in_use = false;  // "IN USE" on the e-mail card while e-mail is the method
  float opacity = 1.0f;
};
[[nodiscard]] std::vector<MethodCard> method_cards(const TwoFactorSettings& settings,
                                                   std::optional<TwoFactorMethod> chosen, std::int64_t now);

// What the form needs and whether it may be sent.
struct FormState {
  bool needs_code = false;  // two-factor sign-in is on: a code confirms the change
  bool ready = false;
  std::string status;  // the foot bar's
};
[[nodiscard]] FormState form_state(const TwoFactorSettings& settings, const TwoFactorInputs& inputs, std::int64_t now);

// The line beside the form's code field: where the code comes from.
[[nodiscard]] std::string form_code_hint(TwoFactorMethod method, std::string_view email_hint);

// ---- The setup confirmation -----------------------------------------------------------------

struct SetupTexts {
  Rgb crumb_colour;
  std::string title;
  std::string subtitle;
  std::string field_hint;  // under the code field
};
[[nodiscard]] SetupTexts setup_texts(const PendingSetup& setup, MailOutcome mail);

// The hint line under the first-code field: the error line while there is an error, else the
// page's hint in grey (a notice is not shown there).
[[nodiscard]] ToneText first_code_hint(const TwoFactorSettings& settings, std::string_view hint, std::int64_t now);
// The first-code field's outline: red for an error whose wait is over or unset, orange while
// the wait runs, else none.
[[nodiscard]] std::optional<Rgb> first_code_outline(const TwoFactorSettings& settings, std::int64_t now);

// Where the QR picture goes for a matrix of `modules` a side at `pixels_per_point`: the module
// size (whole pixels, at least 2, in points) and the corner, on whole pixels.
struct QrPlace {
  float module = 0;
  float left = 0;
  float top = 0;
  [[nodiscard]] float side(std::size_t modules) const { return static_cast<float>(modules + 8) * module; }
};
[[nodiscard]] QrPlace qr_place(std::size_t modules, float pixels_per_point);

// A copy button's label: "COPIED" for 2 s after it was pressed, else its own label.
[[nodiscard]] std::string_view copy_label(const std::optional<CopyPress>& last, std::string_view id,
                                          std::string_view idle, std::chrono::steady_clock::time_point now);
// Whether either copy button shows "COPIED" (the window is drawn again soon to end it).
[[nodiscard]] bool copied_shown(const std::optional<CopyPress>& last, std::chrono::steady_clock::time_point now);
// How long "COPIED" still shows (zero: it doesn't): the window is drawn again when it turns back.
[[nodiscard]] std::chrono::milliseconds copied_time_left(const std::optional<CopyPress>& last,
                                                         std::chrono::steady_clock::time_point now);

// ---- The backup codes page ------------------------------------------------------------------

// Code `index` of `count` stands in this column and row; the first column is the longer one.
struct CodePlace {
  std::size_t column = 0;
  std::size_t row = 0;
};
[[nodiscard]] std::size_t backup_code_rows(std::size_t count);
[[nodiscard]] CodePlace backup_code_place(std::size_t index, std::size_t count);

inline constexpr std::string_view kCopyKeyId = "tf-copy-key";
inline constexpr std::string_view kCopyCodesId = "tf-copy-codes";

}  // namespace vantor::ui
