/*
 * Builds the two-factor code step's screen from the engine state and the current time.
 * code_step_texts sets the headings, asks step_line for what to enter and step_hint for the line
 * under the field, then sets the resend, switch and confirm controls. wait_clock formats the
 * remaining lockout or resend wait. backup_code_banner is separate: after a sign-in with a backup
 * code, it tells how many codes are left.
 */
#include "ui/twofactor/code_step.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/player_texts.h"

namespace vantor::ui {

std::string wait_clock(std::int64_t until, std::int64_t now) {
  // A deadline already passed clamps to 0 before the unsigned cast, so it shows as zero instead of
  // wrapping to a huge number.
  return minutes_seconds_text(static_cast<std::uint64_t>(std::max<std::int64_t>(until - now, 0)));
}

std::optional<ViewBanner> backup_code_banner(const EngineState& state) {
  const auto& left = state.two_factor.backup_sign_in_left;
  // Both a remaining count and a signed-in account are needed; otherwise no banner shows.
  if (!left || !state.account) {
    return std::nullopt;
  }
  const std::uint32_t n = *left;
  std::string text;
  if (n == 0) {
    text = "You signed in with your last backup code. Make new ones now.";
  } else if (n == 1) {
    text = "You signed in with a backup code. 1 is left.";
  } else {
    text = "You signed in with a backup code. " + std::to_string(n) + " are left.";
  }
  return ViewBanner{.text = std::move(text),
                    .button = "TWO-FACTOR SETTINGS",
                    .action = request::OpenTwoFactorSettings{},
                    .level = n < 4 ? ViewBanner::kWarn : ViewBanner::kInfo};
}

namespace {

std::string step_line(const TwoFactorChallenge& c) {
  if (c.backup_mode) {
    return "Enter one of the backup codes you saved. Each one works once.";
  }
  if (c.method == TwoFactorMethod::App) {
    return "Enter the code from your authenticator app.";
  }
  // Held has its own line; Failed breaks out to the shared line after the switch.
  switch (c.mail) {
    case MailOutcome::Sent:
      return c.email_hint.empty() ? "We sent a code to your email address." : "We sent a code to " + c.email_hint + ".";
    case MailOutcome::Held:
      return "We couldn\u2019t send another code yet. Use a backup code, or wait and press Send again.";
    case MailOutcome::Failed:
      break;
  }
  return "We couldn\u2019t send the code. Press Send again, or use a backup code.";
}

void step_hint(const TwoFactorChallenge& c, std::int64_t now, panel::CodeStep& p) {
  if (!c.error.empty()) {
    // A running wait fills {clock} with the time left, as a warning. No wait (0 or less) shows the
    // error with 0:00 as danger. A wait that has already passed replaces the error with a
    // try-again line.
    if (c.wait_until > now) {
      p.hint = replace_all(c.error, "{clock}", wait_clock(c.wait_until, now));
      p.hint_tone = Tone::Warn;
    } else if (c.wait_until <= 0) {
      p.hint = replace_all(c.error, "{clock}", "0:00");
      p.hint_tone = Tone::Danger;
    } else {
      p.hint = "You can try again now.";
      p.hint_tone = Tone::Muted;
    }
    return;
  }
  // A notice shows only when there is no error, so errors always win.
  if (!c.notice.empty()) {
    p.hint = c.notice;
    p.hint_tone = Tone::Ok;
    return;
  }
  p.hint_tone = Tone::Muted;
  if (c.backup_mode) {
    p.hint = "It looks like xxxx-xxxx. Capitals and the dash don\u2019t matter.";
  } else if (c.method == TwoFactorMethod::App) {
    p.hint = "The 6 digits the app shows right now.";
  } else if (c.mail == MailOutcome::Sent) {
    p.hint = "The 6 digits from the newest mail. They work for 10 minutes.";
  } else {
    p.hint = "A code we mailed you earlier still works for its 10 minutes.";
  }
}

}  // namespace

void code_step_texts(MainView& view, const EngineState& state, std::int64_t now) {
  if (!state.two_factor.code_step) {
    return;
  }
  const TwoFactorChallenge& c = *state.two_factor.code_step;
  // waiting means the lockout is still running; it changes the eyebrow, disables CONFIRM and locks
  // the panel.
  const bool waiting = c.wait_until > now;
  view.eyebrow = waiting ? "TOO MANY TRIES" : "TWO-FACTOR SIGN-IN";
  view.eyebrow_tone = waiting ? Tone::Warn : Tone::Accent;
  view.heading = c.backup_mode ? "Enter a backup code" : "Enter your code";
  view.line = step_line(c);
  view.detail = "Signing in as " + c.login;

  panel::CodeStep p;
  step_hint(c, now, p);
  // Resend controls are set only for emailed codes outside backup mode; other cases keep the
  // panel's defaults.
  if (c.method == TwoFactorMethod::Email && !c.backup_mode) {
    p.resend_enabled = c.resend_at <= now;
    p.resend_label = p.resend_enabled ? "Send again" : "Send again in " + wait_clock(c.resend_at, now);
  }
  if (c.backup_mode) {
    // In backup mode the switch leads back to the challenge's own method.
    p.switch_label = c.method == TwoFactorMethod::App ? "Use a code from the app" : "Use the code from the mail";
  } else {
    p.switch_label = "Use a backup code";
  }
  p.backup = c.backup_mode;
  p.locked = waiting || state.busy;

  // busy outranks waiting, so CHECKING… shows whenever state.busy is set.
  if (state.busy) {
    view.primary = ViewButton{.label = "CHECKING\u2026", .look = ViewButton::kDisabled};
  } else if (waiting) {
    view.primary = ViewButton{.label = "CONFIRM", .look = ViewButton::kDisabled};
  } else {
    view.primary = ViewButton{
        .label = "CONFIRM", .look = ViewButton::kPrimary, .action = UiAction::code_step(CodeStepCommand::Submit)};
  }
  view.buttons = {ViewAction{"BACK", UiAction::code_step(CodeStepCommand::Back)}};
  // The link is cleared so that none from an earlier screen stays on this step.
  view.link.reset();
  view.panel = std::move(p);
}

}  // namespace vantor::ui
