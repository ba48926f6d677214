/*
 * Runs the two-factor settings jobs on worker threads: status reads, setup, enabling, disabling,
 * new backup codes, mailed codes and forgetting trusted devices. Five of these jobs share
 * guarded_call. It marks the page busy under the state lock, makes the service call with the
 * access token, and words any error. Their success steps then go through store_for, which writes
 * only while the account that started the job is still signed in. After a change
 * two_factor_status_job reloads the status; a reload asked for during a read becomes one more pass
 * of that read.
 */
#include "core/engine/settings_jobs.h"

#include <expected>
#include <string_view>
#include <utility>
#include <variant>

#include "base/log.h"
#include "base/utf8.h"
#include "core/engine/calls.h"
#include "core/engine/engine.h"
#include "core/engine/session.h"
#include "core/engine/sign_in.h"
#include "core/engine/two_factor.h"
#include "core/twofactor/state.h"
#include "core/twofactor/texts.h"
#include "core/twofactor/trusted_store.h"

namespace vantor {
namespace {

// Set as mail_again_at before the request, so further presses during the next 5 s are refused
// while the first request is under way; the answer then replaces it.
constexpr std::int64_t kMailRequestWait = 5;  // seconds the page waits while a mail request runs

// Every store after a request checks the account id, so a sign-out or another account's sign-in
// during the request keeps the new state as it is.
bool signed_in_as(const EngineState& s, std::int64_t id) {
  return s.account.has_value() && s.account->id == id;
}

// `call(token)` with the access token, once more with a forced renewal after a 401.
template <class Call>
auto call_with_token(Engine& engine, Call&& call) {
  // The lambda returns call's own expected type, so the error of a failed access_token fits the
  // same result.
  return with_one_renewal([&](Renew renew) -> decltype(call(std::string())) {
    auto token = access_token(engine, renew);
    if (!token) return std::unexpected(std::move(token.error()));
    return call(*token);
  });
}

std::optional<TwoFactorMethod> known_method(const TwoFactorSettings& settings) {
  // With no status loaded yet there is no known method.
  return settings.status ? settings.status->method : std::nullopt;
}

std::optional<TwoFactorMethod> setup_kind(const std::optional<PendingSetup>& setup) {
  if (!setup) return std::nullopt;
  // Any pending setup other than the app variant counts as email.
  return std::holds_alternative<pending_setup::App>(*setup) ? TwoFactorMethod::App : TwoFactorMethod::Email;
}

// A call without an answer's content, as a value the guarded frame can hand on.
std::expected<bool, ApiError> as_done(std::expected<void, ApiError> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  return true;
}

// What the guarded frame gives the success steps of a job.
template <class T>
struct GuardedAnswer {
  std::int64_t account_id = 0;
  // Unix seconds read before the call; later steps time code memory and mail from it.
  std::int64_t now = 0;
  T value;
};

// The shared frame of the guarded jobs: the guard, the call, and the error's lines. Returns the
// answer on success, none when the job did not run or the call failed.
template <class Call>
auto guarded_call(const std::shared_ptr<Engine>& engine, std::string_view typed_code, Call&& call)
    -> std::optional<GuardedAnswer<typename decltype(call(std::string()))::value_type>> {
  using Value = typename decltype(call(std::string()))::value_type;
  // Read once, so the wait check and any retry time stored after the call use the same instant.
  const std::int64_t now = engine->clock.unix_seconds();
  const SecretText code(trim_unicode_space(typed_code));
  std::optional<std::int64_t> account_id;
  engine->state.with([&](EngineState& s) {
    TwoFactorSettings& settings = s.two_factor.settings;
    // The job doesn't run without an account, while another guarded job is busy, or before a lock
    // or rate-limit wait ends; setting busy here keeps a second press from sending a second
    // request.
    if (!s.account || settings.busy || now < settings.wait_until) return;
    settings.busy = true;
    settings.error.clear();
    settings.notice.clear();
    settings.wait_until = 0;
    account_id = s.account->id;
  });
  engine->wake();
  // The guard changed nothing when it refused, so there is nothing to undo.
  if (!account_id) return std::nullopt;

  auto result = call_with_token(*engine, call);
  // A 401 or a ban ends the session only if the account that started the job is still the one
  // shown.
  if (!result) end_session_if_refused(*engine, result.error(), *account_id);

  bool changed_elsewhere = false;
  bool stored = false;
  engine->state.with([&](EngineState& s) {
    // Nothing is written for an account that is no longer signed in.
    if (!signed_in_as(s, *account_id)) return;
    stored = true;
    TwoFactorState& tf = s.two_factor;
    TwoFactorSettings& settings = tf.settings;
    // The reuse check runs before the error is worded, so a failure can say the app code was
    // already used.
    const bool reused = is_reused_app_code(tf, code.text(), now);
    settings.busy = false;
    if (result) return;
    const ApiError& error = result.error();
    // The error is worded for a setup under way first, else for the method already on.
    std::optional<TwoFactorMethod> context = setup_kind(settings.setup);
    if (!context) context = known_method(settings);
    settings.error = two_factor_error_text(error, context, reused ? ReusedCode::Yes : ReusedCode::No);
    // An expired setup is dropped, so the page starts the setup over.
    if (error.code == "setup_expired") settings.setup.reset();
    // wait_until is what the guard compares with now, so these answers block the next run until
    // the service's retry time.
    if (error.code == "locked" || error.code == "rate_limited") settings.wait_until = read_retry_after(error, now);
    // A change made elsewhere resets the form; the status reload runs after the lock is released,
    // since it takes the state lock itself.
    if (is_changed_elsewhere(error, settings.status)) {
      if (auto text = changed_elsewhere_text(error.code)) settings.error = std::move(*text);
      reset_two_factor_settings(settings);
      changed_elsewhere = true;
    }
  });
  engine->wake();
  // A success for an account no longer shown returns none as well, so no success step runs for it.
  if (result && stored) return GuardedAnswer<Value>{*account_id, now, std::move(*result)};
  if (!result) log_warn("two-factor sign-in: " + result.error().describe());
  if (changed_elsewhere) two_factor_status_job(engine);
  return std::nullopt;
}

// Stores a success step while the account that started the job is still signed in.
template <class Change>
bool store_for(Engine& engine, std::int64_t account_id, Change&& change) {
  const bool stored = engine.state.with([&](EngineState& s) {
    if (!signed_in_as(s, account_id)) return false;
    change(s.two_factor);
    return true;
  });
  engine.wake();
  return stored;
}

void remember_app_code_for(Engine& engine, std::int64_t account_id, std::optional<TwoFactorMethod> method,
                           std::string_view code, std::int64_t now) {
  // Without a known method the code has nothing to be tied to, so it isn't remembered.
  if (!method) return;
  (void)store_for(engine, account_id,
                  [&](TwoFactorState& tf) { (void)remember_app_code(tf, *method, trim_unicode_space(code), now); });
}

void forget_trust_of(Engine& engine, std::int64_t account_id) {
  // Removes this account from the trusted-device entry in the credential store, which lies outside
  // the state lock.
  remove_trusted_account(trusted_device_entry(engine.env), static_cast<std::uint64_t>(account_id));
}

}  // namespace

void two_factor_status_job(const std::shared_ptr<Engine>& engine) {
  std::optional<std::int64_t> account_id;
  engine->state.with([&](EngineState& s) {
    TwoFactorSettings& settings = s.two_factor.settings;
    if (!s.account) return;
    // A read already under way gets a flag instead of a second request; its loop sees the flag and
    // reads again, so the last request for the status is the one whose answer is shown.
    if (settings.status_loading) {
      settings.status_reload = true;
      return;
    }
    settings.status_loading = true;
    settings.status_error.clear();
    account_id = s.account->id;
  });
  engine->wake();
  if (!account_id) return;

  for (;;) {
    auto status =
        call_with_token(*engine, [&](const std::string& token) { return api_two_factor_status(engine->api, token); });
    if (!status) end_session_if_refused(*engine, status.error(), *account_id);
    bool again = false;
    engine->state.with([&](EngineState& s) {
      // No further pass runs once another account is shown.
      if (!signed_in_as(s, *account_id)) return;
      TwoFactorSettings& settings = s.two_factor.settings;
      // A pending reload discards this answer and loops; status_loading stays set across the
      // passes.
      if (settings.status_reload) {
        settings.status_reload = false;
        again = true;
        return;
      }
      settings.status_loading = false;
      if (status) {
        settings.status = std::move(*status);
        return;
      }
      const ApiError& error = status.error();
      // Transport failures and 5xx answers other than maintenance read as the server not
      // answering; any other answer names its code.
      if (!error.is_answer() || (error.status >= 500 && error.code != "maintenance")) {
        settings.status_error = "The server isn't answering. Try again.";
      } else {
        settings.status_error = "Your two-factor settings couldn't be read (" + error.code + ").";
      }
    });
    engine->wake();
    if (!again) return;
  }
}

void two_factor_setup_job(const std::shared_ptr<Engine>& engine, TwoFactorMethod method, const SecretText& password,
                          std::optional<SecretText> code) {
  const auto noted = engine->state.with([](EngineState& s) { return known_method(s.two_factor.settings); });
  // A code of only whitespace counts as none, so nothing is sent for it.
  if (code && trim_unicode_space(code->text()).empty()) code.reset();
  register_secret(password.text());
  std::optional<std::string_view> sent;
  if (code) sent = trim_unicode_space(code->text());
  auto done =
      guarded_call(engine, code ? std::string_view(code->text()) : std::string_view(), [&](const std::string& token) {
        return api_two_factor_setup(engine->api, token, method, password.text(), sent);
      });
  if (!done) return;
  // noted is the method that was on before the call, so the code is remembered against the method
  // it was typed for.
  if (sent) remember_app_code_for(*engine, done->account_id, noted, *sent, done->now);
  (void)store_for(*engine, done->account_id, [&](TwoFactorState& tf) {
    TwoFactorSettings& settings = tf.settings;
    // Email: next mail at now plus resend_after (now 1000, resend_after 60 gives 1060). App: keeps
    // secret and QR, no mail timer.
    if (const auto* email = std::get_if<EmailSetup>(&done->value)) {
      settings.setup = pending_setup::Email{email->email_hint};
      settings.mail_again_at = done->now + email->resend_after;
      settings.mail = email->mail;
    } else {
      const auto& app = std::get<AppSetup>(done->value);
      settings.setup = pending_setup::App{app.secret, app.qr};
      settings.mail_again_at = 0;
      settings.mail = MailOutcome::Sent;
    }
  });
  two_factor_status_job(engine);
}

void two_factor_enable_job(const std::shared_ptr<Engine>& engine, const SecretText& code) {
  const auto kind = engine->state.with([](EngineState& s) { return setup_kind(s.two_factor.settings.setup); });
  // Enabling needs a pending setup; without one the job returns before the guard sets busy.
  if (!kind) return;
  const SecretText sent(trim_unicode_space(code.text()));
  auto done = guarded_call(engine, code.text(), [&](const std::string& token) {
    return api_two_factor_enable(engine->api, token, sent.text());
  });
  if (!done) return;
  remember_app_code_for(*engine, done->account_id, kind, sent.text(), done->now);
  // The method in the answer wins; without one the pending setup's kind is used.
  const TwoFactorMethod method = done->value.method.value_or(*kind);
  const std::string label(method_label(method));
  log_info("two-factor sign-in is on (" + label + ")");
  // Checked again before the credential store is touched, because those writes are outside the
  // state lock and store_for's own check comes later.
  const bool still = engine->state.with([&](EngineState& s) { return signed_in_as(s, done->account_id); });
  if (!still) return;
  forget_trust_of(*engine, done->account_id);
  engine->env.game_entry.set(std::nullopt);
  (void)store_for(*engine, done->account_id, [&](TwoFactorState& tf) {
    TwoFactorSettings& settings = tf.settings;
    settings.setup.reset();
    settings.mail_again_at = 0;
    settings.mail = MailOutcome::Sent;
    // The new backup codes move into the page to be shown to the player.
    settings.codes_to_show = std::move(done->value.backup_codes);
    settings.notice = "Two-factor sign-in is on: " + label + ".";
    ++settings.generation;
  });
  two_factor_status_job(engine);
}

void two_factor_off_job(const std::shared_ptr<Engine>& engine, const SecretText& password, const SecretText& code) {
  const auto noted = engine->state.with([](EngineState& s) { return known_method(s.two_factor.settings); });
  register_secret(password.text());
  const SecretText sent(trim_unicode_space(code.text()));
  auto done = guarded_call(engine, code.text(), [&](const std::string& token) {
    // as_done turns the contentless success into true, so guarded_call has a value type to return.
    return as_done(api_two_factor_disable(engine->api, token, password.text(), sent.text()));
  });
  if (!done) return;
  remember_app_code_for(*engine, done->account_id, noted, sent.text(), done->now);
  log_info("two-factor sign-in is off");
  const bool still = engine->state.with([&](EngineState& s) { return signed_in_as(s, done->account_id); });
  if (!still) return;
  forget_trust_of(*engine, done->account_id);
  (void)store_for(*engine, done->account_id, [&](TwoFactorState& tf) {
    tf.settings.mail_again_at = 0;
    tf.settings.notice = "Two-factor sign-in is off.";
    ++tf.settings.generation;
  });
  two_factor_status_job(engine);
}

void new_backup_codes_job(const std::shared_ptr<Engine>& engine, const SecretText& password, const SecretText& code) {
  const auto noted = engine->state.with([](EngineState& s) { return known_method(s.two_factor.settings); });
  register_secret(password.text());
  const SecretText sent(trim_unicode_space(code.text()));
  auto done = guarded_call(engine, code.text(), [&](const std::string& token) {
    return api_two_factor_backup_codes(engine->api, token, password.text(), sent.text());
  });
  if (!done) return;
  remember_app_code_for(*engine, done->account_id, noted, sent.text(), done->now);
  const bool stored = store_for(*engine, done->account_id, [&](TwoFactorState& tf) {
    tf.settings.mail_again_at = 0;
    tf.settings.codes_to_show = std::move(done->value);
    tf.settings.notice = "The old backup codes no longer work.";
    ++tf.settings.generation;
  });
  // The status is reloaded only when the codes were stored, that is, while the same account is
  // signed in.
  if (stored) two_factor_status_job(engine);
}

void email_code_job(const std::shared_ptr<Engine>& engine) {
  const std::int64_t now = engine->clock.unix_seconds();
  std::optional<std::int64_t> account_id;
  engine->state.with([&](EngineState& s) {
    TwoFactorSettings& settings = s.two_factor.settings;
    // mail_again_at doubles as the press guard: no request starts until it has passed.
    if (!s.account || now < settings.mail_again_at) return;
    settings.mail_again_at = now + kMailRequestWait;
    account_id = s.account->id;
  });
  engine->wake();
  if (!account_id) return;

  auto wait =
      call_with_token(*engine, [&](const std::string& token) { return api_two_factor_mail_code(engine->api, token); });
  if (!wait) end_session_if_refused(*engine, wait.error(), *account_id);
  bool changed_elsewhere = false;
  engine->state.with([&](EngineState& s) {
    if (!signed_in_as(s, *account_id)) return;
    TwoFactorSettings& settings = s.two_factor.settings;
    if (wait) {
      // The service's wait sets the next allowed request: now 1000 and a wait of 30 give 1030.
      settings.mail_again_at = now + *wait;
      // An earlier mail failure's error is cleared, unless a lock wait is still running, whose
      // error stays.
      if (settings.mail == MailOutcome::Failed && now >= settings.wait_until) settings.error.clear();
      settings.mail = MailOutcome::Sent;
      settings.notice = "A code is on its way to your email address.";
      return;
    }
    const ApiError& error = wait.error();
    if (error.code == "rate_limited") {
      // A rate limit moves the next allowed request to the service's retry time and shows no
      // error.
      settings.mail_again_at = read_retry_after(error, now);
      return;
    }
    // Other failures allow a new request at once.
    settings.mail_again_at = now;
    if (error.code == "mail_failed") {
      settings.mail = MailOutcome::Failed;
      settings.notice.clear();
      settings.error = two_factor_error_text(error, TwoFactorMethod::Email, ReusedCode::No);
      return;
    }
    // Client errors and the named server states get a worded sentence; transport failures and
    // other 5xx answers get the generic one.
    const bool worded = error.is_answer() && (error.status < 500 || error.code == "maintenance" ||
                                              error.code == "unavailable" || error.code == "two_factor_unavailable");
    settings.error = worded ? two_factor_error_text(error, TwoFactorMethod::Email, ReusedCode::No)
                            : "The code couldn't be mailed: the server isn't answering. Try again.";
    if (is_changed_elsewhere(error, settings.status)) {
      reset_two_factor_settings(settings);
      changed_elsewhere = true;
    }
  });
  engine->wake();
  if (changed_elsewhere) two_factor_status_job(engine);
}

void forget_devices_job(const std::shared_ptr<Engine>& engine, const DevicesToForget& which) {
  // The device list is copied before the request, because the reload after it can replace the
  // list.
  const auto devices = engine->state.with([](EngineState& s) {
    const auto& status = s.two_factor.settings.status;
    return status ? status->trusted_devices : std::vector<TrustedDevice>{};
  });
  // No code is typed for this action, so the guard gets an empty one.
  auto done = guarded_call(
      engine, "", [&](const std::string& token) { return as_done(api_two_factor_forget(engine->api, token, which)); });
  if (!done) return;
  const bool all = std::holds_alternative<EveryDevice>(which);
  // Forgetting every device includes this PC; a single id counts as this PC only if the copied
  // list marks that device as this_device.
  bool this_pc = all;
  if (const auto* id = std::get_if<std::int64_t>(&which)) {
    for (const TrustedDevice& device : devices) {
      if (device.id == *id && device.this_device) this_pc = true;
    }
  }
  // The local trust entry is removed only when this PC lost trust, and only while the same account
  // is signed in.
  if (this_pc) {
    const bool still = engine->state.with([&](EngineState& s) { return signed_in_as(s, done->account_id); });
    if (!still) return;
    forget_trust_of(*engine, done->account_id);
  }
  const bool stored = store_for(*engine, done->account_id, [&](TwoFactorState& tf) {
    if (all) {
      tf.settings.notice = "Every device will be asked for a code again.";
    } else if (this_pc) {
      tf.settings.notice = "The launcher on this PC will be asked for a code again.";
    } else {
      tf.settings.notice = "That device will be asked for a code again.";
    }
  });
  if (stored) two_factor_status_job(engine);
}

void forget_this_pc_job(const std::shared_ptr<Engine>& engine) {
  // Runs without the guard: it forgets the trusted devices, removes this account's local trust and
  // token entries, then signs out.
  const auto account = engine->state.with([](EngineState& s) { return s.account; });
  if (!account) return;
  forget_trusted_devices(*engine, *account);
  forget_trust_of(*engine, account->id);
  remove_account_token_entries(engine->env.game_entry.keychain(), *account);
  log_info("this PC is no longer a trusted device of the account");
  sign_out_job(engine);
}

}  // namespace vantor
