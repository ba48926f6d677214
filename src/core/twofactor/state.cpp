/*
 * Keeps the two-factor state in step with service answers and player actions: it records
 * wrong-code answers in the sign-in step, switches the step between a code and a backup code,
 * dismisses and resets the settings page, and tracks the last authenticator code the service
 * accepted. remember_app_code is the only writer of last_app_code here; is_reused_app_code reads
 * it, and forget_stale_app_code drops it once it is older than kAppCodeReusedWithin.
 */
#include "core/twofactor/state.h"

#include <algorithm>
#include <limits>

namespace vantor {

std::string wrong_code_text(std::optional<std::int64_t> tries_left) {
  if (!tries_left || *tries_left <= 0) return "Wrong code.";
  if (*tries_left == 1) return "Wrong code. 1 try left.";
  return "Wrong code. " + std::to_string(*tries_left) + " tries left.";
}

void note_wrong_code(TwoFactorChallenge& step, std::optional<std::int64_t> tries_left) {
  if (tries_left && *tries_left > 0) {
    // The count is capped at the uint32 maximum, so a huge answer still stores the largest value;
    // 0, a negative count or none resets the field, so it is either above 0 or absent.
    step.tries_left =
        static_cast<std::uint32_t>(std::min<std::int64_t>(*tries_left, std::numeric_limits<std::uint32_t>::max()));
  } else {
    step.tries_left.reset();
  }
  // The sentence takes the raw count, not the capped one: 3 gives "Wrong code. 3 tries left.", 0
  // gives "Wrong code.".
  step.error = wrong_code_text(tries_left);
}

void set_backup_code_mode(TwoFactorState& state, bool on) {
  if (!state.code_step || state.code_step->backup_mode == on) return;
  TwoFactorChallenge& step = *state.code_step;
  step.backup_mode = on;
  if (step.wait_until == 0) step.error.clear();
  step.notice.clear();
}

void clear_two_factor_notice(TwoFactorSettings& settings, std::int64_t now) {
  // The error and the wait are cleared together, so a running lock-out keeps its "{clock}"
  // sentence: with wait_until 1000, now 990 keeps both and now 1000 clears both.
  if (now >= settings.wait_until) {
    settings.error.clear();
    settings.wait_until = 0;
  }
  settings.notice.clear();
  // While a setup is pending, its mail outcome still describes that setup's code mail, so it is
  // kept.
  if (!settings.setup) settings.mail = MailOutcome::Sent;
}

void cancel_two_factor_setup(TwoFactorSettings& settings) {
  if (settings.busy) return;
  settings.setup.reset();
  settings.mail_again_at = 0;
  settings.mail = MailOutcome::Sent;
  settings.error.clear();
}

void reset_two_factor_settings(TwoFactorSettings& settings) {
  settings.status.reset();
  settings.setup.reset();
  settings.mail_again_at = 0;
  settings.mail = MailOutcome::Sent;
  // The counter is unsigned, so after its maximum it wraps to 0 and still changes.
  ++settings.generation;
}

std::optional<std::string> accepted_app_code(TwoFactorMethod method, std::string_view code) {
  if (method != TwoFactorMethod::App) return std::nullopt;
  std::string compact = compact_code(code);
  // "123 456" compacts to "123456" and is kept; "12345a" or "1234567" gives none.
  const bool six_digits =
      compact.size() == 6 && std::all_of(compact.begin(), compact.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!six_digits) return std::nullopt;
  return compact;
}

bool remember_app_code(TwoFactorState& state, TwoFactorMethod method, std::string_view code, std::int64_t now) {
  auto kept = accepted_app_code(method, code);
  if (!kept) return false;
  state.last_app_code = std::move(kept);
  state.last_app_code_at = now;
  return true;
}

bool is_reused_app_code(const TwoFactorState& state, std::string_view code, std::int64_t now) {
  // The window includes its end: a code accepted at 100 still counts as reused at 189, and no
  // longer at 190.
  return state.last_app_code && now - state.last_app_code_at <= kAppCodeReusedWithin &&
         compact_code(code) == state.last_app_code->text();
}

void forget_stale_app_code(TwoFactorState& state, std::int64_t now) {
  // The test here is the exact opposite of is_reused_app_code's window, so a kept code counts as
  // reused right up to the moment it is forgotten.
  if (state.last_app_code && now - state.last_app_code_at > kAppCodeReusedWithin) state.last_app_code.reset();
}

}  // namespace vantor
