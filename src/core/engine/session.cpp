#include "core/engine/session.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "base/log.h"
#include "core/engine/calls.h"
#include "core/engine/engine.h"
#include "core/engine/install_jobs.h"
#include "core/engine/messages.h"
#include "core/engine/startup.h"

namespace vantor {

namespace {

constexpr auto kRenewAhead = std::chrono::seconds(20);
constexpr std::int64_t kShortestLifetime = 30;
constexpr auto kPeriodicInterval = std::chrono::seconds(300);

Clock::Instant expiry_for(Engine& engine, std::int64_t expires_in) {
  return engine.clock.now() + std::chrono::seconds(std::max(expires_in, kShortestLifetime));
}

Session session_from(Engine& engine, TokenAnswer answer) {
  const Clock::Instant expiry = expiry_for(engine, answer.expires_in);
  return Session{.user = std::move(answer.user),
                 .access = std::move(answer.access),
                 .refresh = std::move(answer.refresh),
                 .expires_in = answer.expires_in,
                 .expiry = expiry};
}

bool is_ban(const ApiError& error) {
  return error.is_answer() && error.code == "banned";
}

}  // namespace

void store_session(Engine& engine, TokenAnswer answer) {
  User user = answer.user;
  {
    // The store and the session change together, as a renewal and an end of session change them.
    auto session = engine.session.lock();
    engine.env.refresh_entry.set(answer.refresh);
    session->session = session_from(engine, std::move(answer));
  }
  log_info("signed in as " + user.name + " (account " + std::to_string(user.id) + ")");
  engine.state.with([&](EngineState& s) {
    s.account = std::move(user);
    s.message.clear();
    s.ban.reset();
    s.locked_until = 0;
  });
  engine.wake();
}

std::expected<std::string, ApiError> access_token(Engine& engine, Renew renew) {
  std::optional<std::int64_t> user_id;
  std::optional<std::int64_t> deletion_at;
  std::string access;
  {
    // Held across the renewal on purpose: one renewal at a time, and later callers find its
    // result instead of spending the refresh token a second time.
    auto session = engine.session.lock();
    if (renew == Renew::WhenDue && session->session && engine.clock.now() + kRenewAhead < session->session->expiry) {
      return session->session->access;
    }
    std::optional<std::string> refresh = engine.env.refresh_entry.get();
    if (!refresh && session->session) refresh = session->session->refresh;
    if (!refresh) return std::unexpected(ApiError::answer("session_expired", nullptr, 401));

    auto renewed = api_refresh(engine.api, *refresh);
    if (!renewed) return std::unexpected(std::move(renewed.error()));
    engine.env.refresh_entry.set(renewed->refresh);
    user_id = renewed->user.id;
    deletion_at = renewed->user.deletion_at;
    access = renewed->access;
    session->session = session_from(engine, std::move(*renewed));
  }
  engine.state.with([&](EngineState& s) {
    if (s.account && s.account->id == user_id) s.account->deletion_at = deletion_at;
  });
  engine.wake();
  return access;
}

namespace {

// Under the session lock: nothing of the session stays stored.
void forget_tokens(Engine& engine, SessionState& session) {
  engine.env.refresh_entry.set(std::nullopt);
  session.session.reset();
}

}  // namespace

void revoke_session(Engine& engine) {
  // Held across the request, as a renewal holds it: a renewal under way ends first, so the token
  // revoked is the last one the service issued, and none starts before the tokens are gone.
  auto session = engine.session.lock();
  std::optional<std::string> refresh = engine.env.refresh_entry.get();
  if (!refresh && session->session && !session->session->refresh.empty()) refresh = session->session->refresh;
  if (refresh) {
    if (auto done = api_logout(engine.api, *refresh); !done) {
      log_warn("the server didn't confirm the sign-out: " + done.error().describe());
    }
  }
  forget_tokens(engine, *session);
}

void end_session(Engine& engine, std::string message, std::optional<BanInfo> ban) {
  {
    // Waits for a renewal under way, whose new refresh token would otherwise be stored after
    // this removal and restore the ended session at the next start.
    auto session = engine.session.lock();
    forget_tokens(engine, *session);
  }
  engine.state.with([&](EngineState& s) {
    s.account.reset();
    s.remote_build.reset();
    s.busy = false;
    s.message = std::move(message);
    s.ban = std::move(ban);
    s.two_factor = TwoFactorState{};
    if (s.screen != Screen::Playing) s.screen = Screen::SignIn;
  });
  engine.wake();
}

bool is_session_refusal(const ApiError& error) {
  return error.is_status(401) || (error.is_status(403) && is_ban(error));
}

void end_session_if_refused(Engine& engine, const ApiError& error) {
  if (!is_session_refusal(error)) return;
  const bool banned = is_ban(error);
  if (!engine.state.with([](EngineState& s) { return s.account.has_value(); })) return;
  end_session(engine, banned ? api_error_message(engine, error) : std::string(kSessionEndedText),
              ban_from_error(error));
}

void end_session_if_refused(Engine& engine, const ApiError& error, std::int64_t account_id) {
  if (!is_session_refusal(error)) return;
  const bool shown =
      engine.state.with([&](EngineState& s) { return s.account.has_value() && s.account->id == account_id; });
  if (!shown) return;
  end_session(engine, is_ban(error) ? api_error_message(engine, error) : std::string(kSessionEndedText),
              ban_from_error(error));
}

void refresh_account(const std::shared_ptr<Engine>& engine) {
  const auto shown = engine->state.with([](EngineState& s) -> std::optional<std::int64_t> {
    if (!s.account || !s.account->deletion_at) return std::nullopt;
    return s.account->id;
  });
  if (!shown) return;

  std::expected<User, ApiError> me = call_with_renewal(*engine, [&](Renew renew) -> std::expected<User, ApiError> {
    auto token = access_token(*engine, renew);
    if (!token) return std::unexpected(std::move(token.error()));
    return api_me(engine->api, *token);
  });

  if (me) {
    engine->state.with([&](EngineState& s) {
      if (s.account && s.account->id == *shown) {
        s.account->deletion_at = me->id == *shown ? me->deletion_at : std::nullopt;
      }
    });
    engine->wake();
    return;
  }

  const ApiError& error = me.error();
  log_warn("the account couldn't be read again: " + error.describe());
}

void periodic_refresh_if_due(const std::shared_ptr<Engine>& engine) {
  const Clock::Instant now = engine->clock.now();
  {
    // A worker may hold the session lock across a token renewal; the frame doesn't wait for it
    // and looks again next frame.
    auto session = engine->session.try_lock();
    if (!session) return;
    const auto& last = (*session)->last_refresh;
    if (last && (now < *last || now - *last < kPeriodicInterval)) return;
  }
  const bool allowed = engine->state.with([](EngineState& s) {
    return s.screen != Screen::Starting && !std::holds_alternative<uninstall_state::Done>(s.uninstall);
  });
  if (!allowed) return;
  {
    auto session = engine->session.try_lock();
    if (!session) return;
    (*session)->last_refresh = now;
  }
  engine->tasks->start([engine] { periodic_refresh_task(engine); });
}

void periodic_refresh_task(const std::shared_ptr<Engine>& engine) {
  // A drive pulled while the launcher runs: the PLAY page learns it here at the latest, service or
  // not.
  (void)look_at_install_folder(*engine, engine->state.with([](EngineState& s) { return s.install_dir; }));
  refresh_account(engine);
  const bool was_offline = engine->state.with([](EngineState& s) { return s.offline; });
  if (!fetch_launcher_document(*engine)) return;

  const InstallStatusCopy status = install_status(*engine);
  const std::optional<std::string> version = channel_version(*engine);
  const bool build_changed = was_offline || (version && status.installed && *version != status.installed_version);

  if (status.signed_in) {
    const bool recheck = status.screen == Screen::ErrorServer || (status.screen == Screen::Ready && build_changed);
    if (!engine->job_running.load() && recheck) refresh_install_status(engine);
    return;
  }
  // Started without the service and signed out: now that it answers, restore the session.
  if (status.screen == Screen::Ready && was_offline) startup_job(engine);
}

void retry_connection(const std::shared_ptr<Engine>& engine) {
  if (engine->job_running.load()) {
    engine->recheck.store(true);
    return;
  }
  engine->tasks->start([engine] { retry_task(engine); });
}

void retry_task(const std::shared_ptr<Engine>& engine) {
  // Whatever the fetch gives, the follow-ups handle an unreachable service themselves.
  (void)fetch_launcher_document(*engine);
  const bool signed_in = engine->state.with([](EngineState& s) { return s.account.has_value(); });
  if (signed_in) {
    refresh_install_status(engine);
  } else {
    startup_job(engine);
  }
}

}  // namespace vantor
