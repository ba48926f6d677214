#pragma once

// The two-factor part of the window-visible state: the sign-in code step between a password
// sign-in that asked for a second factor and its end, and the two-factor settings page's state.
// Plain data, copied whole into each frame's snapshot; it lives under the engine state's lock.
//
// The functions below change a `TwoFactorState` in place and never lock: the engine's setters
// and jobs call them while they hold the lock. All times are Unix seconds; 0 means none. A text
// may hold "{clock}", which the screens replace with the time left until the matching
// `wait_until`.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/wipe.h"
#include "core/twofactor/qr.h"
#include "core/twofactor/records.h"

namespace vantor {

// The second-factor step of a password sign-in.
struct TwoFactorChallenge {
  std::optional<std::uint32_t> tries_left;  // of the last wrong-code answer, when above 0
  std::string ticket;                       // 1..512 bytes, a secret; sent with every call of the step
  std::string email_hint;                   // at most 80 characters; empty when none
  std::string login;                        // as typed (trimmed) on the sign-in form
  std::string error;                        // empty when none; may hold "{clock}"
  std::string notice;                       // empty when none
  std::int64_t expires_at = 0;              // when the ticket runs out
  std::int64_t resend_at = 0;               // earliest "Send again"; 0 for the app
  std::int64_t wait_until = 0;              // end of a lock-out of the step
  TwoFactorMethod method = TwoFactorMethod::App;
  bool backup_mode = false;  // the player enters a backup code
  MailOutcome mail = MailOutcome::Sent;
  friend bool operator==(const TwoFactorChallenge&, const TwoFactorChallenge&) = default;
};

// A setup that was started and waits for its first code.
namespace pending_setup {
struct Email {
  std::string email_hint;  // at most 80 characters
  friend bool operator==(const Email&, const Email&) = default;
};
struct App {
  std::string secret;  // the authenticator key, a secret
  std::optional<QrMatrix> qr;
  friend bool operator==(const App&, const App&) = default;
};
}  // namespace pending_setup
using PendingSetup = std::variant<pending_setup::Email, pending_setup::App>;

// The two-factor settings page.
struct TwoFactorSettings {
  std::string status_error;  // why the last status read failed; empty when none
  std::string error;         // may hold "{clock}"
  std::string notice;
  std::optional<TwoFactorStatus> status;                  // none before the first read
  std::optional<std::vector<std::string>> codes_to_show;  // new backup codes, shown once
  std::optional<PendingSetup> setup;
  std::int64_t wait_until = 0;     // end of a lock-out of the settings jobs
  std::int64_t mail_again_at = 0;  // earliest next code mail of the page
  std::uint32_t generation = 0;    // grows with every change of the account's settings
  bool status_loading = false;
  bool status_reload = false;
  bool busy = false;  // a guarded settings job runs
  MailOutcome mail = MailOutcome::Sent;
  friend bool operator==(const TwoFactorSettings&, const TwoFactorSettings&) = default;
};

struct TwoFactorState {
  std::optional<std::uint32_t> backup_sign_in_left;  // backup codes left after a backup-code sign-in
  std::optional<TwoFactorChallenge> code_step;
  TwoFactorSettings settings;
  std::optional<SecretText> last_app_code;  // compact: six digits
  std::int64_t last_app_code_at = 0;
  friend bool operator==(const TwoFactorState&, const TwoFactorState&) = default;
};

// "Wrong code." with " 1 try left." or " N tries left." when a count above 0 is given.
[[nodiscard]] std::string wrong_code_text(std::optional<std::int64_t> tries_left);

// A wrong-code answer in the step: `tries_left` (none unless above 0) and its sentence.
void note_wrong_code(TwoFactorChallenge& step, std::optional<std::int64_t> tries_left);

// The switch between a code and a backup code. Changing it clears the step's error unless the
// step is locked out; the notice goes either way. The same value changes nothing.
void set_backup_code_mode(TwoFactorState& state, bool on);

// Dismisses the page's lines: the error and the wait only once the wait is over.
void clear_two_factor_notice(TwoFactorSettings& settings, std::int64_t now);

// Drops a setup in progress, unless a settings job runs.
void cancel_two_factor_setup(TwoFactorSettings& settings);

// The account's settings changed elsewhere: forget the known status and setup, and tell the
// page to clear what was typed.
void reset_two_factor_settings(TwoFactorSettings& settings);

// The compact form of a code that the service accepted, when it is worth keeping: an
// authenticator code of exactly six digits. None for e-mail codes and backup codes.
[[nodiscard]] std::optional<std::string> accepted_app_code(TwoFactorMethod method, std::string_view code);
// Keeps `accepted_app_code` with `now`; false when nothing was kept.
bool remember_app_code(TwoFactorState& state, TwoFactorMethod method, std::string_view code, std::int64_t now);

// Seconds after its acceptance that an authenticator code still counts as just used.
inline constexpr std::int64_t kAppCodeReusedWithin = 89;
// Whether the typed `code`, in compact form, is the kept app code, accepted at most
// `kAppCodeReusedWithin` seconds before `now`.
[[nodiscard]] bool is_reused_app_code(const TwoFactorState& state, std::string_view code, std::int64_t now);
// Lets the kept app code go once it can no longer count as just used: no copy of a code stays
// longer than it serves.
void forget_stale_app_code(TwoFactorState& state, std::int64_t now);

}  // namespace vantor
