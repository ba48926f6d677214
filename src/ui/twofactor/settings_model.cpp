/*
 * Builds every text, colour and flag of the two-factor settings section from the snapshot's
 * settings and status and from the typed inputs, so the drawing code only places them. None of the
 * functions writes to its arguments, and each takes the time as an argument: an int64 clock for
 * lock-outs and mail waits, and a steady_clock instant for the copy labels. Some build on others:
 * wait_clock_text feeds overview_status and first_code_hint, can_act gates method_cards and
 * form_state, and backup_code_place splits codes by backup_code_rows.
 */
#include "ui/twofactor/settings_model.h"

#include <algorithm>
#include <cmath>

#include "base/ascii.h"
#include "base/player_texts.h"
#include "core/twofactor/texts.h"
#include "ui/twofactor/code_step.h"

namespace vantor::ui {
namespace {

// At most this many trusted devices are listed; the rest are counted in the `more` line.
constexpr std::size_t kListedDevices = 5;
constexpr auto kCopiedFor = std::chrono::seconds(2);

// On means the status has been read and names a method; an unread status counts as off.
bool is_on(const TwoFactorSettings& settings) {
  return settings.status && settings.status->method.has_value();
}

}  // namespace

// The checks run in this order: signed out, status read, read failed, then "Checking…" while live
// or Off in the preview.
TwoFactorCardModel build_two_factor_card(const EngineState& state, bool live) {
  if (!state.account) return {{"Sign in first", palette::kMuted}, "OPEN"};
  const TwoFactorSettings& settings = state.two_factor.settings;
  if (settings.status) {
    if (!settings.status->method) return {{"Off", palette::kText}, "MANAGE"};
    return {{"On \u00b7 " + std::string(method_label(*settings.status->method)), palette::kGreen}, "MANAGE"};
  }
  if (!settings.status_error.empty()) return {{"Couldn\u2019t be read", palette::kOrange}, "MANAGE"};
  if (live) return {{"Checking\u2026", palette::kMuted}, "MANAGE"};
  return {{"Off", palette::kText}, "MANAGE"};
}

// An error outranks a notice. With an error, wait_until gives three cases. If it is still ahead of
// now, the clock is orange (e.g. 60 left puts 1:00 in {clock}). If it is zero or less, there is no
// lock-out, {clock} becomes 0:00 and the line is red. If it is past, the error text gives way to a
// grey all-clear.
std::optional<ToneText> wait_clock_text(const TwoFactorSettings& settings, std::int64_t now) {
  if (!settings.error.empty()) {
    if (settings.wait_until > now) {
      return ToneText{replace_all(settings.error, "{clock}", wait_clock(settings.wait_until, now)), palette::kOrange};
    }
    if (settings.wait_until <= 0) {
      return ToneText{replace_all(settings.error, "{clock}", "0:00"), palette::kError};
    }
    return ToneText{"You can try again now.", palette::kLightGrey};
  }
  if (!settings.notice.empty()) return ToneText{settings.notice, palette::kGreen};
  return std::nullopt;
}

bool can_act(const TwoFactorSettings& settings, std::int64_t now) {
  return !settings.busy && settings.wait_until <= now;
}

SendAgain send_again(std::int64_t mail_again_at, std::int64_t now) {
  // E.g. mail_again_at 75 after now gives "Send again in 1:15" as plain text; at or past it, a
  // link.
  if (mail_again_at <= now) return {"Send again", true};
  return {"Send again in " + wait_clock(mail_again_at, now), false};
}

std::vector<OverviewRow> overview_rows(const TwoFactorStatus& status) {
  std::vector<OverviewRow> rows;
  const TwoFactorMethod method = status.method.value_or(TwoFactorMethod::App);
  std::string source = "The authenticator app on your phone";
  if (method == TwoFactorMethod::Email) {
    source = status.email_hint.empty() ? "A mail to your address" : "A mail to " + status.email_hint;
  }
  rows.push_back({"Codes come from", {std::move(source), palette::kText}});
  const int left = status.backup_codes_left;
  // The bands are: 3 and more plain as "n of 10 left", 1 or 2 orange ("2 left: make new ones
  // soon"), and 0 or fewer red.
  ToneText codes{std::to_string(left) + " of 10 left", palette::kText};
  if (left <= 0) {
    codes = {"None left: make new ones", palette::kError};
  } else if (left <= 2) {
    codes = {std::to_string(left) + " left: make new ones soon", palette::kOrange};
  }
  rows.push_back({"Backup codes", std::move(codes)});
  if (status.enabled_at > 0) rows.push_back({"On since", {date_text(status.enabled_at), palette::kText}});
  return rows;
}

std::string_view change_method_label(TwoFactorMethod method) {
  return method == TwoFactorMethod::App ? "CHANGE METHOD OR PHONE" : "CHANGE METHOD";
}

TrustedPanelModel build_trusted_panel(const TwoFactorStatus& status, bool busy, std::int64_t now) {
  TrustedPanelModel model;
  const auto& devices = status.trusted_devices;
  model.empty = devices.empty();
  model.links_active = !busy;
  // This scans every device, not only the five listed, so the sign-out link shows even when this
  // PC is sixth.
  model.sign_out_link = std::ranges::any_of(devices, &TrustedDevice::this_device);
  for (std::size_t i = 0; i < std::min(devices.size(), kListedDevices); ++i) {
    const TrustedDevice& d = devices[i];
    std::vector<std::string> parts;
    if (d.this_device) parts.emplace_back("This PC");
    // The first part is capitalised and later ones lower case, joined by middle dots, e.g. "This
    // PC · added <date> · used <age>" or "Added <date> · used <age>".
    if (d.created_at > 0) parts.push_back((parts.empty() ? "Added " : "added ") + date_text(d.created_at));
    if (d.last_used_at > 0) {
      parts.push_back((parts.empty() ? "Used " : "used ") + ascii_lower(age_text(d.last_used_at, now)));
    }
    std::string detail;
    for (const std::string& part : parts) detail += (detail.empty() ? "" : " \u00b7 ") + part;
    model.rows.push_back({d.id, d.name.empty() ? "Unnamed device" : d.name, std::move(detail), d.this_device});
  }
  // E.g. 7 devices give five rows and "and 2 more".
  if (devices.size() > kListedDevices) model.more = "and " + std::to_string(devices.size() - kListedDevices) + " more";
  return model;
}

ToneText overview_status(const TwoFactorSettings& settings, std::string_view account_name, std::int64_t now) {
  if (auto line = wait_clock_text(settings, now)) return std::move(*line);
  if (!settings.status_error.empty()) {
    return {"Couldn\u2019t read this again just now. It may be out of date.", palette::kOrange};
  }
  return {"Signed in as " + std::string(account_name), palette::kLightGrey};
}

FormTexts form_texts(SettingsMode mode) {
  switch (mode) {
    case SettingsMode::TurnOn:
      return {"Turn on two-factor sign-in", "Choose where your codes come from, then confirm that it is you.",
              "CONTINUE"};
    case SettingsMode::ChangeMethod:
      return {"Change how you get codes", "Choose where your codes come from now, then confirm that it is you.",
              "CONTINUE"};
    case SettingsMode::TurnOff:
      return {"Turn off two-factor sign-in",
              "After this, signing in only asks for your password, and your backup codes stop working.", "TURN OFF"};
    // NewBackupCodes, and any value the switch doesn't list, takes the final return.
    case SettingsMode::NewBackupCodes:
      break;
  }
  return {"New backup codes", "Ten new codes. The ones you have now stop working as soon as the new ones are made.",
          "MAKE NEW CODES"};
}

std::vector<MethodCard> method_cards(const TwoFactorSettings& settings, std::optional<TwoFactorMethod> chosen,
                                     std::int64_t now) {
  // Both are false while the status is unread; the hint is then empty and the mail card uses the
  // generic wording.
  const bool app_now = settings.status && settings.status->method == TwoFactorMethod::App;
  const bool mail_now = settings.status && settings.status->method == TwoFactorMethod::Email;
  const std::string hint = settings.status ? settings.status->email_hint : std::string();
  const bool act = can_act(settings, now);
  MethodCard app{.method = TwoFactorMethod::App};
  if (app_now) {
    app.title = "Authenticator app on a new phone";
    app.text = "Set the app up again with a new key. The key in your old phone stops working.";
  } else {
    app.title = "Authenticator app";
    app.text = "An app on your phone shows a new code every 30 seconds. It works without a connection.";
  }
  // The app card stays selectable while the app is in use, where its text offers setting the app
  // up again; the mail card is off while mail is in use.
  app.enabled = act;
  MethodCard mail{.method = TwoFactorMethod::Email, .title = "Email code"};
  mail.in_use = mail_now;
  if (mail.in_use) {
    mail.text = "This is how you get your codes now.";
  } else if (hint.empty()) {
    mail.text = "We mail a code to your address each time you sign in. Nothing to install.";
  } else {
    mail.text = "We mail a code to " + hint + " each time you sign in. Nothing to install.";
  }
  mail.enabled = act && !mail.in_use;
  std::vector<MethodCard> cards{std::move(app), std::move(mail)};
  for (MethodCard& card : cards) {
    // An unset choice matches no card; a disabled card keeps full opacity while it is the chosen
    // one.
    card.chosen = chosen == card.method;
    card.opacity = card.enabled || card.chosen ? 1.0f : 0.5f;
  }
  return cards;
}

FormState form_state(const TwoFactorSettings& settings, const TwoFactorInputs& inputs, std::int64_t now) {
  FormState form;
  form.needs_code = is_on(settings);
  const bool picks_method =
      inputs.settings_mode == SettingsMode::TurnOn || inputs.settings_mode == SettingsMode::ChangeMethod;
  const bool code_complete = !form.needs_code || is_complete_code(inputs.settings_code);
  // The status names the first unmet need, in the order busy, method, password, code. It stays
  // empty when all are met, though ready can still be false during a lock-out.
  if (settings.busy) {
    form.status = "One moment\u2026";
  } else if (picks_method && !inputs.chosen_method) {
    form.status = "Choose one of the two";
  } else if (inputs.settings_password.empty()) {
    form.status = "Your password confirms that it is you";
  } else if (!code_complete) {
    form.status = "And a code: the six digits, or a backup code";
  }
  form.ready = !inputs.settings_password.empty() && code_complete && can_act(settings, now) &&
               (!picks_method || inputs.chosen_method.has_value());
  return form;
}

std::string form_code_hint(TwoFactorMethod method, std::string_view email_hint) {
  if (method == TwoFactorMethod::App) return "From your authenticator app,\nor a backup code.";
  if (email_hint.empty()) return "From the mail we send you, or a backup code.";
  return "From the mail to " + std::string(email_hint) + ", or a backup code.";
}

SetupTexts setup_texts(const PendingSetup& setup, MailOutcome mail) {
  // Any setup that isn't App must be Email here, since std::get throws std::bad_variant_access
  // otherwise.
  if (std::holds_alternative<pending_setup::App>(setup)) {
    return {palette::kAccent, "Add Vantor to your authenticator app",
            "Scan the picture with the app, or type the key into it. Then enter the 6 digits the app shows.",
            "The 6 digits the app shows for Vantor right now."};
  }
  const std::string& hint = std::get<pending_setup::Email>(setup).email_hint;
  const std::string h = hint.empty() ? "your email address" : hint;
  // Failed, and any value not listed, takes the final return.
  switch (mail) {
    case MailOutcome::Sent:
      return {palette::kAccent, "Check your mail",
              "We sent a code to " + h + ". Enter it here and two-factor sign-in is on.",
              "The 6 digits from the newest mail. They work for 10 minutes."};
    case MailOutcome::Held:
      return {palette::kOrange, "The code isn\u2019t sent yet",
              "We couldn\u2019t send a code to " + h + " yet. Wait and press Send again, then enter the code here.",
              "Nothing is in your mailbox yet. Send again works when its wait is over."};
    case MailOutcome::Failed:
      break;
  }
  return {palette::kOrange, "The code wasn\u2019t sent",
          "We couldn\u2019t mail a code to " + h + " just now. Press Send again, then enter the code here.",
          "Nothing is in your mailbox yet: press Send again."};
}

ToneText first_code_hint(const TwoFactorSettings& settings, std::string_view hint, std::int64_t now) {
  // Only an error shows here, so a notice never replaces the field's hint.
  if (!settings.error.empty()) {
    if (auto line = wait_clock_text(settings, now)) return std::move(*line);
  }
  return {std::string(hint), palette::kMuted};
}

std::optional<Rgb> first_code_outline(const TwoFactorSettings& settings, std::int64_t now) {
  if (settings.error.empty()) return std::nullopt;
  // Orange while the wait runs, red once it is over or when none is set.
  return settings.wait_until > now ? palette::kOrange : palette::kError;
}

QrPlace qr_place(std::size_t modules, float pixels_per_point) {
  const float p = pixels_per_point > 0 ? pixels_per_point : 1.0f;
  // The picture spans 216 points, divided among the modules plus 8 (four quiet modules each side),
  // in whole device pixels with a floor of 2. E.g. 25 modules at scale 1 give floor(216 / 33) = 6,
  // so 6 points; at scale 2, floor(432 / 33) = 13 pixels, so 6.5 points.
  const float pixels = std::max(2.0f, std::floor(216.0f * p / static_cast<float>(modules + 8)));
  // The corner is rounded to whole device pixels so module edges fall on pixel boundaries; e.g. at
  // scale 1.25 the top 170 becomes round(212.5) / 1.25 = 170.4.
  return {pixels / p, std::round(252 * p) / p, std::round(170 * p) / p};
}

std::string_view copy_label(const std::optional<CopyPress>& last, std::string_view id, std::string_view idle,
                            std::chrono::steady_clock::time_point now) {
  // Only the button whose id was pressed reads COPIED, and only for under 2 s.
  if (last && last->id == id && now - last->at < kCopiedFor) return "COPIED";
  return idle;
}

bool copied_shown(const std::optional<CopyPress>& last, std::chrono::steady_clock::time_point now) {
  return last && now - last->at < kCopiedFor;
}

std::chrono::milliseconds copied_time_left(const std::optional<CopyPress>& last,
                                           std::chrono::steady_clock::time_point now) {
  if (!copied_shown(last, now)) return std::chrono::milliseconds(0);
  // Rounded up: the frame asked for comes when the label has turned back.
  return std::chrono::ceil<std::chrono::milliseconds>(last->at + kCopiedFor - now);
}

std::size_t backup_code_rows(std::size_t count) {
  // Half rounded up, so the first column gets the odd one: 10 gives 5, and 9 gives 5.
  return count - count / 2;
}

CodePlace backup_code_place(std::size_t index, std::size_t count) {
  // The floor of 1 keeps the division defined for an empty list. Codes fill the first column top
  // to bottom, then the next; e.g. with 9 codes and 5 rows, index 4 is column 0 row 4, and index 5
  // is column 1 row 0.
  const std::size_t rows = std::max<std::size_t>(backup_code_rows(count), 1);
  return {index / rows, index % rows};
}

}  // namespace vantor::ui
