/*
 * Supplies fixed sample data for the fifteen two-factor preview variants. two_factor_preview_data
 * fills the engine's TwoFactorState with either a sign-in code step or a settings status and
 * pending setup. apply_two_factor_preview fills the matching typed inputs and page, so the two are
 * meant to be called with the same variant name. The ticket, key and backup codes go through
 * register_secret whenever they are handed out. The QR picture is generated from a fixed seed, so
 * it is identical on every run.
 */
#include "ui/preview/two_factor_sample.h"

#include <algorithm>
#include <array>

#include "base/json.h"
#include "base/log.h"
#include "core/engine/two_factor.h"
#include "core/twofactor/qr.h"

namespace vantor::ui {
namespace {

constexpr std::string_view kTicket = "tfp-7Qw2Lr9Xz";  // 13 characters
constexpr std::string_view kLogin = "Rook";
constexpr std::string_view kAddress = "r\u2022\u2022\u2022@example.net";
constexpr std::string_view kCode = "482913";
constexpr std::string_view kKeyHalf = "JBSWY3DPEHPK3PXP";
constexpr std::size_t kQrSize = 37;

const std::vector<std::string> kBackupCodes = {"k7m2-p9qd", "4xvn-83ta", "qr5s-w2e8", "m9c4-hj7u", "t3bz-6kpn",
                                               "w8fy-2rdq", "7nge-xc5m", "p2ua-9vsk", "h6jt-4mwe", "c5dq-8zbf"};

// Both public functions ignore any name outside this list; two_factor_signed_out is listed but
// sets no state, and its inputs only open the settings section.
constexpr std::array<std::string_view, 15> kVariants = {
    "two_factor_app",    "two_factor_email",      "two_factor_held",  "two_factor_wrong", "two_factor_wait",
    "two_factor_backup", "two_factor_signed_out", "two_factor_entry", "two_factor_off",   "two_factor_on",
    "two_factor_choose", "two_factor_qr",         "two_factor_mail",  "two_factor_codes", "two_factor_turn_off"};

bool is_variant(std::string_view name) {
  return std::ranges::find(kVariants, name) != kVariants.end();
}

// A 37 x 37 picture in the shape of a QR code: the three finder squares with their separators,
// the timing lines, and a fixed scatter of data modules.
std::optional<QrMatrix> sample_picture() {
  // Returns nullopt outside the 7 x 7 square at (top, left). Inside, it marks the outer ring and
  // the 3 x 3 centre dark. For example, offset (1, 3) lies between them and is light.
  auto finder = [](std::size_t r, std::size_t c, std::size_t top, std::size_t left) -> std::optional<bool> {
    if (r < top || c < left || r > top + 6 || c > left + 6) return std::nullopt;
    const std::size_t dr = r - top;
    const std::size_t dc = c - left;
    const bool ring = dr == 0 || dr == 6 || dc == 0 || dc == 6;
    const bool core = dr >= 2 && dr <= 4 && dc >= 2 && dc <= 4;
    return ring || core;
  };
  json::Value rows = json::Value::array();
  std::uint32_t seed = 0x2545F491u;
  for (std::size_t r = 0; r < kQrSize; ++r) {
    std::string row;
    for (std::size_t c = 0; c < kQrSize; ++c) {
      // The seed advances once per cell, including finder cells, so each position always gets the
      // same pseudo-random value. Unsigned wrap keeps the arithmetic modulo 2^32.
      seed = seed * 1664525u + 1013904223u;
      std::optional<bool> dark = finder(r, c, 0, 0);
      if (!dark) dark = finder(r, c, 0, kQrSize - 7);
      if (!dark) dark = finder(r, c, kQrSize - 7, 0);
      // The separator covers the 8 x 8 corner blocks, which are the finder square plus a
      // one-module border. Finder cells were already decided above, so only the border is
      // affected.
      const bool separator = (r <= 7 && (c <= 7 || c >= kQrSize - 8)) || (r >= kQrSize - 8 && c <= 7);
      // Setting an engaged false marks the cell as decided, so the timing and data steps below
      // leave it light.
      if (!dark && separator) dark = false;
      // Row 6 and column 6 alternate outside the corners; cell (6, 10) has an even sum and is
      // dark.
      if (!dark && (r == 6 || c == 6)) dark = (r + c) % 2 == 0;
      // Bit 28 of the current seed decides each remaining data module.
      if (!dark) dark = (seed >> 28) % 2 == 1;
      row += *dark ? '1' : '0';
    }
    rows.push_back(row);
  }
  return parse_qr_rows(&rows);
}

// The status of an account without two-factor sign-in: no codes left and no enable time, but an
// email hint so the email option can show it.
TwoFactorStatus off_status() {
  return TwoFactorStatus{.email_hint = std::string(kAddress), .backup_codes_left = 0, .enabled_at = 0};
}

TwoFactorChallenge sample_step(std::int64_t now) {
  register_secret(kTicket);
  // The challenge expires ten minutes after `now`.
  return TwoFactorChallenge{.ticket = std::string(kTicket), .login = std::string(kLogin), .expires_at = now + 600};
}

}  // namespace

std::string_view preview_sample_code() {
  return kCode;
}

std::string preview_sample_key() {
  // Two copies of the 16-character half make a 32-character key, registered on every call.
  std::string key = std::string(kKeyHalf) + std::string(kKeyHalf);
  register_secret(key);
  return key;
}

const std::vector<std::string>& preview_backup_codes() {
  // The codes are registered on every call, before the reference to the shared list is returned.
  for (const std::string& code : kBackupCodes) register_secret(code);
  return kBackupCodes;
}

TwoFactorStatus two_factor_preview_status(TwoFactorMethod method, std::int64_t now) {
  constexpr std::int64_t kSixDays = 518'400;
  constexpr std::int64_t kThreeWeeks = 1'814'400;
  // Three trusted devices, with only id 3 flagged as this one. Their last uses are 2 minutes, 2
  // hours and 4 days ago, and 8 backup codes remain.
  return TwoFactorStatus{
      .trusted_devices =
          {{.id = 3,
            .name = two_factor_device_name(),
            .created_at = now - kSixDays,
            .last_used_at = now - 120,
            .this_device = true},
           {.id = 2, .name = "Vantor on Linux", .created_at = now - kSixDays, .last_used_at = now - 7200},
           {.id = 1, .name = "Firefox on Linux", .created_at = now - kThreeWeeks, .last_used_at = now - 345'600}},
      .email_hint = std::string(kAddress),
      .backup_codes_left = 8,
      .enabled_at = now - kThreeWeeks,
      .available = true,
      .method = method,
  };
}

bool two_factor_preview_data(EngineState& state, std::string_view name, std::int64_t now) {
  // Returns true for every listed variant, even those that set no state, so callers can tell a
  // two-factor variant from other names.
  if (!is_variant(name)) return false;
  TwoFactorState& tf = state.two_factor;
  TwoFactorSettings& settings = tf.settings;
  if (name == "two_factor_app" || name == "two_factor_wrong" || name == "two_factor_backup") {
    TwoFactorChallenge step = sample_step(now);
    if (name == "two_factor_wrong") {
      step.tries_left = 3;
      step.error = "Wrong code. 3 tries left.";
    }
    // Only two_factor_backup asks for a backup code; the other two variants in this branch use the
    // app code.
    step.backup_mode = name == "two_factor_backup";
    tf.code_step = std::move(step);
  } else if (name == "two_factor_email" || name == "two_factor_held" || name == "two_factor_wait") {
    TwoFactorChallenge step = sample_step(now);
    step.method = TwoFactorMethod::Email;
    step.email_hint = std::string(kAddress);
    // Resend opens 24 seconds from now; the held variant pushes it to 29 minutes and the wait
    // variant adds a lockout of 14 min 33 s.
    step.resend_at = now + 24;
    if (name == "two_factor_held") {
      step.resend_at = now + 1740;
      step.mail = MailOutcome::Held;
    } else if (name == "two_factor_wait") {
      // The {clock} placeholder is stored as it stands.
      step.error = "Too many wrong codes. You can try again in {clock}.";
      step.wait_until = now + 873;
    }
    tf.code_step = std::move(step);
  } else if (name == "two_factor_entry" || name == "two_factor_on") {
    settings.status = two_factor_preview_status(TwoFactorMethod::App, now);
  } else if (name == "two_factor_off" || name == "two_factor_choose") {
    settings.status = off_status();
  } else if (name == "two_factor_qr") {
    settings.status = off_status();
    // The pending app setup carries the doubled key and the generated picture, which is nullopt if
    // parse_qr_rows rejects the rows.
    settings.setup = pending_setup::App{preview_sample_key(), sample_picture()};
  } else if (name == "two_factor_mail") {
    settings.status = off_status();
    settings.setup = pending_setup::Email{std::string(kAddress)};
    settings.mail_again_at = now + 24;
  } else if (name == "two_factor_codes") {
    settings.status = two_factor_preview_status(TwoFactorMethod::App, now);
    settings.codes_to_show = preview_backup_codes();
    settings.notice = "Two-factor sign-in is on: authenticator app.";
  } else if (name == "two_factor_turn_off") {
    settings.status = two_factor_preview_status(TwoFactorMethod::Email, now);
    settings.mail_again_at = now + 18;
    settings.notice = "A code is on its way to your email address.";
  }
  return true;
}

void apply_two_factor_preview(TwoFactorInputs& inputs, Page& page, std::string_view name, const std::string& password) {
  if (!is_variant(name)) return;
  if (name == "two_factor_app" || name == "two_factor_email") {
    // The first four of the six digits, so the field shows a code being typed.
    inputs.typed_code = std::string(kCode.substr(0, 4));
    return;
  }
  if (name == "two_factor_backup") {
    // Seven of the first backup code's nine characters, with the trust-device box ticked.
    inputs.typed_code = preview_backup_codes().front().substr(0, 7);
    inputs.trust_device = true;
    return;
  }
  // These code-step variants keep their current page and leave the inputs empty.
  if (name == "two_factor_held" || name == "two_factor_wait" || name == "two_factor_wrong") return;
  // Every remaining variant opens Settings; two_factor_entry stops here with the two-factor
  // section still closed.
  page = Page::Settings;
  if (name == "two_factor_entry") return;
  inputs.section_open = true;
  if (name == "two_factor_choose") {
    inputs.settings_mode = SettingsMode::TurnOn;
    inputs.chosen_method = TwoFactorMethod::App;
    inputs.settings_password = password;
  } else if (name == "two_factor_qr" || name == "two_factor_mail") {
    inputs.first_code = std::string(kCode);
  } else if (name == "two_factor_turn_off") {
    inputs.settings_mode = SettingsMode::TurnOff;
    inputs.mode_method = TwoFactorMethod::Email;
    inputs.settings_password = password;
    // Three of the six digits typed into the turn-off code field.
    inputs.settings_code = std::string(kCode.substr(0, 3));
  }
}

}  // namespace vantor::ui
