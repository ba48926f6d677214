#pragma once

// The engine's side of two-factor sign-in: the small setters that the screens call on the
// window's thread, the code step's jobs, and the trusted-device entries as the engine's start-up
// record names them.
//
// Setters lock the engine state, change the named fields, unlock and wake the window. Jobs run
// on the engine's task runner; they hold the lock only to check, to mark themselves running and
// to store a result, never across a call of the service. While the state's busy flag is set (a
// sign-in or a code attempt talks to the service), a code attempt, a resend and
// `cancel_code_step` do nothing.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/wipe.h"
#include "core/launcher/keychain.h"
#include "core/launcher/launcher_env.h"
#include "core/service/api.h"
#include "core/service/auth.h"
#include "core/twofactor/records.h"

namespace vantor {

class Engine;

// ---- Setters -------------------------------------------------------------------------------

// Back to the sign-in form, unless a sign-in or code attempt runs.
void cancel_code_step(Engine& engine);
// Switches the code step between a code and a backup code.
void set_backup_code_mode(Engine& engine, bool on);
// Dismisses the backup-code banner.
void clear_two_factor_result(Engine& engine);
// Dismisses the settings page's notice, and its error once its wait is over.
void clear_two_factor_notice(Engine& engine);
// Drops a setup in progress, unless a settings job runs.
void cancel_two_factor_setup(Engine& engine);
void clear_codes_to_show(Engine& engine);
// After the service accepted `code`: keeps it when it is an authenticator code, so that the
// same code typed again within 90 s gets its own sentence.
void remember_app_code(Engine& engine, TwoFactorMethod method, std::string_view code);

// ---- The code step -------------------------------------------------------------------------

// "Vantor launcher on " and the system's name: how a trusted device of this PC is named.
[[nodiscard]] std::string two_factor_device_name();

enum class TrustDevice : bool { No, Yes };

// Sends the typed code (trimmed). On success: keeps the trusted-device token when the answer
// has one, notes the backup codes left, and signs in. On failure: the step's error line, or
// the sign-in form's message when the step ends. Refuses without a request during a lock-out.
void two_factor_code_job(const std::shared_ptr<Engine>& engine, const SecretText& code, TrustDevice trust);

// "Send again": mails a new code of an e-mail step, once its wait is over. The wait moves 5 s
// ahead while the request runs, so a second press does nothing.
void resend_code_job(const std::shared_ptr<Engine>& engine);

// Ends the code step with `message` on the sign-in form.
void leave_two_factor_step(Engine& engine, std::string message);
// The same for a ban, which is kept as the account's ban.
void leave_two_factor_step_banned(Engine& engine, std::string message, const ApiError& error);
// A wrong code: the step's tries left (none unless above 0) and its sentence.
void note_wrong_code(Engine& engine, std::optional<std::int64_t> tries_left);

// ---- Trusted devices -----------------------------------------------------------------------

// The trusted-device list's entry: "device-token" beside the launcher's saved sign-in, with the
// fallback file `device.token`.
[[nodiscard]] KeychainEntry trusted_device_entry(const LauncherEnv& env);

// Whether this PC keeps a trusted-device token: the trusted-device list, or any "device-token:"
// item beside the launcher's or the game's sign-in.
[[nodiscard]] bool has_saved_device_token(const LauncherEnv& env);

// Asks the service to forget this PC as the account's trusted device, and the game's device
// tokens of the account; failures are only logged, and a refused session ends.
void forget_trusted_devices(Engine& engine, const User& account);

}  // namespace vantor
