#pragma once

// The jobs of the two-factor section of the settings page: read the account's status, set up
// sign-in codes, turn them on and off, make new backup codes, have a code mailed, forget
// trusted devices and stop trusting this PC. Each runs on its own worker holding the engine,
// talks to the service with the signed-in player's access token (renewed once on a 401), and
// reports only through `EngineState::two_factor.settings`, log lines and a wake of the window.
//
// The jobs that change the account's settings (setup, enable, off, new codes, forget devices)
// share one guard: only one of them runs at a time (`busy`), none runs during a lock-out
// (`wait_until`), and a second start does nothing. Whatever a job stores after its call, it
// stores only while the account that started it is still the one signed in.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/wipe.h"
#include "core/twofactor/calls.h"
#include "core/twofactor/records.h"

namespace vantor {

class Engine;

// Reads the account's two-factor status; a read that is asked for while one runs is made
// again once it ends.
void two_factor_status_job(const std::shared_ptr<Engine>& engine);

// Starts a setup by app or e-mail; `code` confirms it when two-factor sign-in is on already.
void two_factor_setup_job(const std::shared_ptr<Engine>& engine, TwoFactorMethod method, const SecretText& password,
                          std::optional<SecretText> code);
// Confirms the setup in progress with its first code; the backup codes follow.
void two_factor_enable_job(const std::shared_ptr<Engine>& engine, const SecretText& code);
void two_factor_off_job(const std::shared_ptr<Engine>& engine, const SecretText& password, const SecretText& code);
void new_backup_codes_job(const std::shared_ptr<Engine>& engine, const SecretText& password, const SecretText& code);
// Mails a code now (not guarded by `busy`: a second request within its wait does nothing).
void email_code_job(const std::shared_ptr<Engine>& engine);
// Forgets one trusted device by id, or all of them.
void forget_devices_job(const std::shared_ptr<Engine>& engine, const DevicesToForget& which);
// Stops trusting this PC: tells the service, drops the local tokens of the account, signs out.
void forget_this_pc_job(const std::shared_ptr<Engine>& engine);

}  // namespace vantor
