/*
 * Carries a two-factor code step through the service. two_factor_code_job and resend_code_job each
 * check and mark the engine state under its lock, copy what they need, and call the service
 * unlocked. A code's answer then goes to code_accepted or code_refused; a resend's answer is
 * stored directly or goes to resend_refused. The busy flag is set by a code attempt and cleared on
 * refusal; while it is set, further attempts, resends and cancel_code_step do nothing. On
 * acceptance it stays set for finish_sign_in. The trusted-device functions read device tokens from
 * the keychain entries and ask the service to forget them.
 */
#include "core/engine/two_factor.h"

#include <utility>

#include "base/ascii.h"
#include "base/log.h"
#include "base/utf8.h"
#include "core/engine/calls.h"
#include "core/engine/engine.h"
#include "core/engine/messages.h"
#include "core/engine/session.h"
#include "core/engine/sign_in.h"
#include "core/twofactor/calls.h"
#include "core/twofactor/state.h"
#include "core/twofactor/texts.h"
#include "core/twofactor/trusted_store.h"
#include "platform/system.h"

namespace vantor {

namespace {

// This wait is pushed onto resend_at while the request runs; the service's own wait then replaces
// it.
constexpr std::int64_t kRequestWait = 5;  // seconds a "Send again" waits while its request runs

// What a code attempt copies from the step before it calls the service.
struct Attempt {
  std::string ticket;
  // Copied so that the expiry text can tell a fifth wrong code (1 try left before it).
  std::optional<std::uint32_t> tries_left;
  // Compared with now to tell a step the service ended early from one that timed out.
  std::int64_t expires_at = 0;
  TwoFactorMethod method = TwoFactorMethod::App;
  std::string login;
};

// Changes the code step under the lock, only while there is one.
template <class Change>
void with_code_step(Engine& engine, Change&& change) {
  // A change that arrives after the step has ended or been cancelled is silently skipped.
  engine.state.with([&](EngineState& s) {
    if (s.two_factor.code_step) change(*s.two_factor.code_step);
  });
}

void code_accepted(const std::shared_ptr<Engine>& engine, TwoFactorAnswer answer, const Attempt& attempt,
                   const std::string& code, std::int64_t now) {
  if (answer.device_token) {
    remember_trusted_device(trusted_device_entry(engine->env), answer.tokens.user, *answer.device_token);
    log_info("the launcher on this PC is a trusted device of the account for 30 days");
  }
  // A backup code is never typed twice; only an authenticator code is kept, for the hint that
  // the same code was just used.
  std::optional<SecretText> app_code;
  // A backup_codes_left in the answer marks a backup-code sign-in, so no code is kept then, even
  // for an App step.
  if (attempt.method == TwoFactorMethod::App && !answer.backup_codes_left) app_code = SecretText(compact_code(code));
  engine->state.with([&](EngineState& s) {
    s.two_factor.code_step.reset();
    s.two_factor.backup_sign_in_left.reset();
    if (answer.backup_codes_left) {
      s.two_factor.backup_sign_in_left = static_cast<std::uint32_t>(*answer.backup_codes_left);
    }
    // The time is zeroed when no code is kept, so both fields are reset together.
    s.two_factor.last_app_code_at = app_code ? now : 0;
    s.two_factor.last_app_code = std::move(app_code);
  });
  engine->wake();
  // The busy flag stays set: the sign-in's end takes over the session and the screen.
  finish_sign_in(engine, std::move(answer.tokens), attempt.login);
}

// Picks the text in this order: a fifth wrong code (1 try left before, or 0 in the error), then an
// early end while now is still before expires_at, otherwise the 10-minute timeout.
std::string ticket_expired_text(const ApiError& error, const Attempt& attempt, std::int64_t now) {
  const bool fifth_wrong = attempt.tries_left == 1u || error_number_field(error, "tries_left") == 0;
  if (fifth_wrong) return "That was the fifth wrong code. Sign in again.";
  if (now < attempt.expires_at) return "The code step ran out. Sign in again.";
  return "That took longer than 10 minutes. Sign in again.";
}

void code_refused(Engine& engine, const ApiError& error, const Attempt& attempt, std::int64_t now) {
  log_warn("sign-in: the code was refused: " + error.describe());
  const std::string code = error_code_for_texts(error);
  if (code == "locked" || code == "rate_limited") {
    with_code_step(engine, [&](TwoFactorChallenge& step) {
      // While locked or rate limited, the step waits until the retry-after time;
      // two_factor_code_job then refuses without a request.
      step.wait_until = read_retry_after(error, now);
      step.error = retry_wait_text(error);
    });
  } else if (code == "banned") {
    leave_two_factor_step_banned(engine, api_error_message(engine, error), error);
  } else if (code == "invalid") {
    with_code_step(engine, [&](TwoFactorChallenge& step) {
      step.error = step.backup_mode ? "That isn't a backup code. They look like xxxx-xxxx." : "Enter the 6-digit code.";
    });
  } else if (code == "wrong_code") {
    note_wrong_code(engine, error_number_field(error, "tries_left"));
  } else if (code == "ticket_expired") {
    leave_two_factor_step(engine, ticket_expired_text(error, attempt, now));
  } else {
    // Uses the general message of the error, reworded for the code step.
    std::string text = replace_all(api_error_message(engine, error), "Sign-in didn't work", "That didn't work");
    with_code_step(engine, [&](TwoFactorChallenge& step) { step.error = std::move(text); });
  }
  // busy is cleared after every refusal, whichever branch ran, so a new attempt can start.
  engine.state.with([](EngineState& s) { s.busy = false; });
  engine.wake();
}

// Unlike code_refused, this never touches busy, which a resend doesn't set.
void resend_refused(Engine& engine, const ApiError& error, std::int64_t now) {
  const std::string code = error_code_for_texts(error);
  if (code == "ticket_expired") {
    engine.state.with([](EngineState& s) {
      s.two_factor.code_step.reset();
      s.message = "That took longer than 10 minutes. Sign in again.";
    });
    return;
  }
  if (code == "rate_limited") {
    // Rate limited: only the wait moves, and no error line is shown.
    with_code_step(engine, [&](TwoFactorChallenge& step) { step.resend_at = read_retry_after(error, now); });
    return;
  }
  if (code == "mail_failed") {
    with_code_step(engine, [&](TwoFactorChallenge& step) {
      // resend_at = now lets "Send again" be pressed at once.
      step.resend_at = now;
      step.notice.clear();
      step.error = "A new code couldn't be sent just now. An earlier code still works.";
    });
    return;
  }
  std::string text;
  if (code == "unavailable" || code == "two_factor_unavailable") {
    text = "Two-factor sign-in isn't available right now. Try again later.";
  } else if ((error.is_answer() && error.status < 500) || code == "maintenance") {
    text = "The code couldn't be sent again (" + code + ").";
  } else {
    text = "The code couldn't be sent again: the server isn't answering.";
  }
  with_code_step(engine, [&](TwoFactorChallenge& step) {
    step.resend_at = now;
    step.error = std::move(text);
  });
}

}  // namespace

void cancel_code_step(Engine& engine) {
  engine.state.with([](EngineState& s) {
    // Ignored while busy, so a running attempt's result still finds its step.
    if (!s.busy) s.two_factor.code_step.reset();
  });
  engine.wake();
}

void set_backup_code_mode(Engine& engine, bool on) {
  engine.state.with([&](EngineState& s) { set_backup_code_mode(s.two_factor, on); });
  engine.wake();
}

void clear_two_factor_result(Engine& engine) {
  engine.state.with([](EngineState& s) { s.two_factor.backup_sign_in_left.reset(); });
  engine.wake();
}

void clear_two_factor_notice(Engine& engine) {
  const std::int64_t now = engine.clock.unix_seconds();
  engine.state.with([&](EngineState& s) { clear_two_factor_notice(s.two_factor.settings, now); });
  engine.wake();
}

void cancel_two_factor_setup(Engine& engine) {
  engine.state.with([](EngineState& s) { cancel_two_factor_setup(s.two_factor.settings); });
  engine.wake();
}

void clear_codes_to_show(Engine& engine) {
  engine.state.with([](EngineState& s) { s.two_factor.settings.codes_to_show.reset(); });
  engine.wake();
}

void remember_app_code(Engine& engine, TwoFactorMethod method, std::string_view code) {
  // accepted_app_code decides what is kept; when it returns none, nothing is stored and the window
  // isn't woken.
  std::optional<std::string> kept = accepted_app_code(method, code);
  if (!kept) return;
  const std::int64_t now = engine.clock.unix_seconds();
  engine.state.with([&](EngineState& s) {
    s.two_factor.last_app_code = std::move(kept);
    s.two_factor.last_app_code_at = now;
  });
  engine.wake();
}

std::string two_factor_device_name() {
  return "Vantor launcher on " + std::string(platform::system_display_name());
}

void two_factor_code_job(const std::shared_ptr<Engine>& engine, const SecretText& code, TrustDevice trust) {
  // now is read once and used both for the lock-out check and for the times stored later.
  const std::int64_t now = engine->clock.unix_seconds();
  // The call registers the code with the log's redaction before it sends it.
  const SecretText trimmed(trim_unicode_space(code.text()));

  // Set only when every check passes; left empty, it means the attempt stopped before any request.
  std::optional<Attempt> attempt;
  engine->state.with([&](EngineState& s) {
    auto& step = s.two_factor.code_step;
    // Returns without touching the step when there is no step, another attempt runs, or a lock-out
    // is still on (wait_until after now).
    if (!step || s.busy || step->wait_until > now) return;
    // An empty code after trimming gets the prompt that fits the step's mode, and no request is
    // made.
    if (trimmed.empty()) {
      step->error = step->backup_mode ? "Enter one of your backup codes." : "Enter the 6-digit code.";
      return;
    }
    step->error.clear();
    step->notice.clear();
    attempt = Attempt{.ticket = step->ticket,
                      .tries_left = step->tries_left,
                      .expires_at = step->expires_at,
                      .method = step->method,
                      .login = step->login};
    // busy is set here; code_refused clears it and code_accepted leaves it set.
    s.busy = true;
  });
  // Woken in every case, so a prompt, a cleared error or the busy state shows.
  engine->wake();
  if (!attempt) return;

  auto answer =
      api_two_factor(engine->api, attempt->ticket, trimmed.text(), trust == TrustDevice::Yes, two_factor_device_name());
  if (answer) {
    code_accepted(engine, std::move(*answer), *attempt, trimmed.text(), now);
    return;
  }
  code_refused(*engine, answer.error(), *attempt, now);
}

void resend_code_job(const std::shared_ptr<Engine>& engine) {
  const std::int64_t now = engine->clock.unix_seconds();
  std::optional<std::string> ticket;
  engine->state.with([&](EngineState& s) {
    auto& step = s.two_factor.code_step;
    // Runs only for an e-mail step whose resend wait is over, while no attempt runs.
    if (!step || s.busy || step->method != TwoFactorMethod::Email || now < step->resend_at) return;
    // For example, at now 100 resend_at becomes 105, so a second press before then returns at
    // once.
    step->resend_at = now + kRequestWait;
    ticket = step->ticket;
  });
  engine->wake();
  if (!ticket) return;

  auto resend_after = api_two_factor_resend(engine->api, *ticket);
  if (resend_after) {
    with_code_step(*engine, [&](TwoFactorChallenge& step) {
      // The service's wait counts from the time the press was read; for example, 60 gives now +
      // 60.
      step.resend_at = now + *resend_after;
      step.error.clear();
      step.mail = MailOutcome::Sent;
      step.notice = "A new code is on its way.";
    });
  } else {
    resend_refused(*engine, resend_after.error(), now);
  }
  engine->wake();
}

void leave_two_factor_step(Engine& engine, std::string message) {
  engine.state.with([&](EngineState& s) {
    s.two_factor.code_step.reset();
    s.message = std::move(message);
  });
  engine.wake();
}

void leave_two_factor_step_banned(Engine& engine, std::string message, const ApiError& error) {
  std::optional<BanInfo> ban = ban_from_error(error);
  engine.state.with([&](EngineState& s) {
    s.two_factor.code_step.reset();
    s.message = std::move(message);
    s.ban = std::move(ban);
  });
  engine.wake();
}

void note_wrong_code(Engine& engine, std::optional<std::int64_t> tries_left) {
  with_code_step(engine, [&](TwoFactorChallenge& step) { note_wrong_code(step, tries_left); });
  engine.wake();
}

KeychainEntry trusted_device_entry(const LauncherEnv& env) {
  return Keychain::entry(env.refresh_entry, "device-token", env.dirs.device_token_file());
}

bool has_saved_device_token(const LauncherEnv& env) {
  // Any one of three places counts: the launcher's own entry, or device-token items in either the
  // launcher's or the game's keychain.
  return trusted_device_entry(env).get().has_value() || has_device_token_entries(env.refresh_entry.keychain()) ||
         has_device_token_entries(env.game_entry.keychain());
}

void forget_trusted_devices(Engine& engine, const User& account) {
  // The access token is fetched inside the lambda, so each try that call_with_renewal makes uses
  // that try's Renew.
  auto status = call_with_renewal(engine, [&](Renew renew) -> std::expected<TwoFactorStatus, ApiError> {
    auto token = access_token(engine, renew);
    if (!token) return std::unexpected(std::move(token.error()));
    return api_two_factor_status(engine.api, *token);
  });
  // Without the device list, neither this PC nor the game's tokens are forgotten.
  if (!status) {
    log_warn("the trusted devices couldn't be read, so the server wasn't told to forget this PC: " +
             status.error().describe());
    return;
  }
  // Only the first device marked this_device is handled; the loop stops after it whether or not
  // the service confirmed.
  for (const TrustedDevice& device : status->trusted_devices) {
    if (!device.this_device) continue;
    auto forgotten = call_with_renewal(engine, [&](Renew renew) -> std::expected<void, ApiError> {
      auto token = access_token(engine, renew);
      if (!token) return std::unexpected(std::move(token.error()));
      return api_two_factor_forget(engine.api, *token, device.id);
    });
    if (!forgotten) log_warn("the server didn't confirm forgetting this device: " + forgotten.error().describe());
    break;
  }
  // The game's tokens for this account are forgotten one at a time, and the first failure stops
  // the rest.
  for (const std::string& device_token : account_device_tokens(engine.env.game_entry.keychain(), account)) {
    auto forgotten = call_with_renewal(engine, [&](Renew renew) -> std::expected<void, ApiError> {
      auto token = access_token(engine, renew);
      if (!token) return std::unexpected(std::move(token.error()));
      return api_two_factor_forget_token(engine.api, *token, device_token);
    });
    if (!forgotten) {
      log_warn("the server didn't confirm forgetting the game's device: " + forgotten.error().describe());
      return;
    }
  }
}

}  // namespace vantor
