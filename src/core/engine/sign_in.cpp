/*
 * Runs the password sign-in and the sign-out. A sign-in sends the trimmed login with any device
 * token stored for that login, then ends one of three ways. On success, finish_sign_in stores the
 * session, starts the device report, remembers the login and refreshes the install status. If a
 * second factor is asked for, the stored device token is forgotten and the challenge becomes the
 * code step. Otherwise the refusal is shown, with any ban or lock-out. Every state change is made
 * inside engine.state.with and followed by a wake.
 */
#include "core/engine/sign_in.h"

#include <algorithm>
#include <utility>

#include "base/log.h"
#include "base/utf8.h"
#include "core/engine/device.h"
#include "core/engine/engine.h"
#include "core/engine/install_jobs.h"
#include "core/engine/messages.h"
#include "core/engine/session.h"
#include "core/engine/settings_change.h"
#include "core/engine/two_factor.h"
#include "core/launcher/settings.h"
#include "core/twofactor/calls.h"
#include "core/twofactor/trusted_store.h"

namespace vantor {

namespace {

constexpr std::int64_t kDefaultLockSeconds = 300;
constexpr std::int64_t kLongestLockSeconds = 86400;

// When a refused sign-in may be tried again (Unix seconds); 0 when it isn't locked out.
std::uint64_t lock_out_end(const ApiError& error, std::int64_t now) {
  // Only the "locked" and "rate_limited" codes lock out. A retry_after field is clamped to
  // 1..86400 seconds, so at now 1000 a retry_after of 0 gives 1001; without the field the end is
  // 1300.
  const std::string code = error_code_for_texts(error);
  if (code != "locked" && code != "rate_limited") return 0;
  std::int64_t wait = kDefaultLockSeconds;
  if (auto after = error_number_field(error, "retry_after"))
    wait = std::clamp<std::int64_t>(*after, 1, kLongestLockSeconds);
  return static_cast<std::uint64_t>(now + wait);
}

bool service_unreachable(const ApiError& error) {
  if (error_code_for_texts(error) != "network") return false;
  // A network-coded error means the service is unreachable only when no answer came or the status
  // is 500 or above, so a 4xx answer leaves api_status alone.
  return !error.is_answer() || error.status >= 500;
}

void show_refusal(Engine& engine, const ApiError& error, std::int64_t now) {
  log_warn("sign-in refused: " + error.describe());
  std::string text = api_error_message(engine, error);
  const std::uint64_t locked_until = lock_out_end(error, now);
  if (service_unreachable(error)) {
    engine.state.with([](EngineState& s) { s.api_status = ApiStatus::Unreachable; });
    engine.wake();
  }
  std::optional<BanInfo> ban = ban_from_error(error);
  engine.state.with([&](EngineState& s) {
    s.busy = false;
    s.message = std::move(text);
    s.ban = std::move(ban);
    // Every refusal overwrites locked_until, so one that isn't a lock-out stores 0 and clears an
    // earlier lock-out.
    s.locked_until = locked_until;
    s.screen = Screen::SignIn;
  });
  engine.wake();
}

void ask_for_code(Engine& engine, const KeychainEntry& trusted, TwoFactorChallenge challenge,
                  const std::string& login) {
  // The device token of this login didn't spare the code: forget it, so the next password
  // sign-in of this login sends none.
  forget_login_key(trusted, login);
  const bool by_mail = challenge.method == TwoFactorMethod::Email;
  log_info(std::string("sign-in: the password was right, a code is asked for (") +
           (by_mail ? "email code" : "authenticator app") + ")");
  engine.state.with([&](EngineState& s) {
    s.busy = false;
    s.message.clear();
    s.ban.reset();
    s.locked_until = 0;
    s.screen = Screen::SignIn;
    s.two_factor.code_step = std::move(challenge);
    // The login is set after the challenge is moved in, so the code step carries the trimmed login
    // that the code will be sent for.
    s.two_factor.code_step->login = login;
  });
  engine.wake();
}

}  // namespace

void sign_in_job(const std::shared_ptr<Engine>& engine, const std::string& login, const SecretText& password) {
  const std::string trimmed(trim_unicode_space(login));
  if (trimmed.empty() || password.empty()) {
    engine->state.with([](EngineState& s) { s.message = kFillInText; });
    engine->wake();
    return;
  }
  // A new attempt drops any pending code step and the previous message and ban before the call.
  engine->state.with([](EngineState& s) {
    s.busy = true;
    s.message.clear();
    s.ban.reset();
    s.two_factor.code_step.reset();
  });
  engine->wake();

  const KeychainEntry trusted = trusted_device_entry(engine->env);
  // Empty when no token is stored for this login, and then the login is sent without one.
  const std::optional<std::string> device_token = device_token_for_login(trusted, trimmed);
  auto answer = api_login(engine->api, trimmed, password.text(), device_token);
  if (answer) {
    finish_sign_in(engine, std::move(*answer), trimmed);
    return;
  }

  const std::int64_t now = engine->clock.unix_seconds();
  if (auto challenge = parse_two_factor_challenge(answer.error(), now)) {
    ask_for_code(*engine, trusted, std::move(*challenge), trimmed);
    return;
  }
  show_refusal(*engine, answer.error(), now);
}

void finish_sign_in(const std::shared_ptr<Engine>& engine, TokenAnswer answer, const std::string& login) {
  store_session(*engine, std::move(answer));
  start_device_report(engine);
  change_settings(*engine, [&](Settings& s) { s.last_login = login; });
  refresh_install_status(engine);
}

void sign_out_job(const std::shared_ptr<Engine>& engine) {
  // The cancel and unpause are only set while a job runs.
  if (engine->job_running.load()) {
    // A paused download must notice the cancel too. The sign-out doesn't wait for the job.
    engine->cancel.store(true);
    engine->pause.store(false);
  }
  revoke_session(*engine);
  engine->env.game_entry.set(std::nullopt);
  log_info("signed out");
  end_session(*engine, "", std::nullopt);
}

void start_device_report(const std::shared_ptr<Engine>& engine) {
  // The lambda holds its own copy of the shared pointer, so the engine outlives the report.
  engine->tasks->start([engine] { register_device(engine); });
}

}  // namespace vantor
