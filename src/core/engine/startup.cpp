#include "core/engine/startup.h"

#include <algorithm>
#include <utility>

#include "base/log.h"
#include "core/engine/device.h"
#include "core/engine/engine.h"
#include "core/engine/folder_jobs.h"
#include "core/engine/install_jobs.h"
#include "core/engine/launcher_update.h"
#include "core/engine/messages.h"
#include "core/engine/session.h"
#include "core/engine/sign_in.h"
#include "core/launcher/removal.h"

namespace vantor {

namespace {

constexpr std::uint32_t kLatencyCap = 99999;
constexpr std::string_view kNoConnectionText = "Can't reach the server. Check your connection and try again.";

// The document's launcher update offer for this launcher.
OfferCheck judge_offer(Engine& engine) {
  const SharedDocument document = engine.state.with([](EngineState& s) { return s.document; });
  return check_update_offer(document->latest, document->minimum, document->downloads, engine.env.version,
                            engine.env.platform.os, engine.env.agent.loopback_http());
}

// Only a launcher update that is neither running nor done may be replaced by a new judgement.
bool update_may_change(const LauncherUpdate& update) {
  return std::holds_alternative<launcher_update::None>(update) ||
         std::holds_alternative<launcher_update::Offered>(update) ||
         std::holds_alternative<launcher_update::Failed>(update) ||
         std::holds_alternative<launcher_update::Refused>(update);
}

LauncherUpdate update_from(const OfferCheck& check) {
  if (const auto* offer = std::get_if<UpdateOffer>(&check)) {
    if (offer->required) return launcher_update::Required{.version = offer->version, .percent = 0};
    return launcher_update::Offered{.version = offer->version};
  }
  if (const auto* refused = std::get_if<RefusedOffer>(&check)) return launcher_update::Refused{.text = refused->text};
  return launcher_update::None{};
}

// The latency shown in the window: the best of the three requests, at most 99999 ms.
std::uint32_t shown_latency_ms(std::uint64_t best_ms) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(best_ms, kLatencyCap));
}

bool update_refused(Engine& engine) {
  return engine.state.with([](EngineState& s) { return std::holds_alternative<launcher_update::Refused>(s.update); });
}

// Whether an answer to the stored refresh token refuses it. Time-outs (408) and rate limits
// (429) say nothing about the token, so they count as no usable answer and the token stays.
bool refuses_token(const ApiError& error) {
  if (!error.is_answer()) return false;
  if (error.code == "maintenance") return true;
  if (error.status == 408 || error.status == 429) return false;
  return error.status < 500;
}

void restore_session(const std::shared_ptr<Engine>& engine, const std::string& refresh) {
  auto answer = api_refresh(engine->api, refresh);
  if (answer) {
    store_session(*engine, std::move(*answer));
    start_device_report(engine);
    refresh_install_status(engine);
    return;
  }

  const ApiError& error = answer.error();
  if (refuses_token(error)) {
    engine->env.refresh_entry.set(std::nullopt);
    std::string text = error_code_for_texts(error) == "session_expired" ? std::string(kSessionEndedText)
                                                                        : api_error_message(*engine, error);
    std::optional<BanInfo> ban = ban_from_error(error);
    engine->state.with([&](EngineState& s) {
      s.screen = Screen::SignIn;
      s.busy = false;
      s.message = std::move(text);
      s.ban = std::move(ban);
    });
    engine->wake();
    return;
  }

  // No usable answer: keep the token for a later restore and let the player play offline. The
  // start's own judgement looked at every entry of the game, the files the records name too.
  log_warn("couldn't restore the session: " + error.describe());
  engine->state.with([](EngineState& s) {
    s.offline = true;
    s.busy = false;
    s.api_status = ApiStatus::Unreachable;
    if (s.installed) {
      s.screen = Screen::Ready;
    } else {
      s.screen = Screen::SignIn;
      s.message = kNoConnectionText;
    }
  });
  engine->wake();
}

}  // namespace

void startup_job(const std::shared_ptr<Engine>& engine) {
  // What a launcher killed in the middle of saving one of its records left beside it.
  (void)remove_dead_writes(engine->env.dirs);
  // Before anything reads the install: a move cut short leaves the game split between two folders.
  settle_interrupted_move(*engine);
  remove_dead_mark_writes(*engine);
  const SettledUpdate settled = settle_launcher_update(*engine);
  // Before any screen may offer the game, signed in or not, online or not.
  judge_installed_game(*engine);

  const bool fetched = fetch_launcher_document(*engine);
  std::optional<UpdateOffer> required = fetched ? pending_update_offer(*engine) : std::nullopt;
  if (settled.outcome == SettledUpdate::Outcome::NotStarted) {
    // Told after the document, whose offer would replace it. The version that just failed to
    // start isn't tried again by itself: TRY AGAIN does that.
    const bool same_again = required && required->version == settled.version;
    report_update_not_started(*engine, settled.version, same_again);
    if (same_again) required.reset();
  }
  if (required) {
    if (update_launcher(engine)) return;  // the window closes and hands over to the new launcher
    if (update_refused(*engine)) {
      engine->state.with([](EngineState& s) { s.busy = false; });
      engine->wake();
      return;
    }
  }

  // A launcher that the service no longer accepts can neither sign in nor play.
  if (update_refused(*engine)) {
    engine->state.with([](EngineState& s) {
      s.screen = Screen::SelfUpdate;
      s.busy = false;
    });
    engine->wake();
    return;
  }

  std::optional<std::string> refresh = engine->env.refresh_entry.get();
  if (!refresh) {
    engine->state.with([](EngineState& s) {
      s.screen = Screen::SignIn;
      s.busy = false;
    });
    engine->wake();
    return;
  }
  restore_session(engine, *refresh);
}

bool fetch_launcher_document(Engine& engine) {
  const std::optional<CachedDocument> cached = engine.session.with([](SessionState& s) { return s.document_cache; });
  const std::filesystem::path cache_file = engine.env.dirs.cache_file();

  auto first = get_launcher_document(engine.env.agent, engine.env.api_base, cache_file, cached, engine.clock);
  if (!first) {
    engine.session.with([&](SessionState& s) { s.last_refresh = engine.clock.now(); });
    log_warn("the API didn't answer for the launcher document: " + first.error().describe());
    engine.state.with([](EngineState& s) {
      s.offline = true;
      s.api_status = ApiStatus::Unreachable;
    });
    engine.wake();
    return false;
  }

  // Two more, conditional, requests: the latency shown is the best of three round trips.
  CachedDocument held = std::move(first->cached);
  bool changed = !first->not_modified;
  std::uint64_t latency = first->latency_ms;
  for (int i = 0; i < 2; ++i) {
    auto again = get_launcher_document(engine.env.agent, engine.env.api_base, cache_file, held, engine.clock);
    if (!again) continue;
    latency = std::min<std::uint64_t>(latency, again->latency_ms);
    if (!again->not_modified) {
      changed = true;
      held = std::move(again->cached);
    }
  }

  engine.session.with([&](SessionState& s) {
    s.document_cache = held;
    s.last_refresh = engine.clock.now();
  });
  const LauncherDocument& document = held.document;
  if (changed) {
    log_info("remote document: new (" + std::to_string(document.notes.size()) + " notes, " +
             std::to_string(document.issues.size()) + " issues, " + std::to_string(document.notices.size()) +
             " notices, " + std::to_string(document.channels.size()) + " channels)");
  }
  // An unchanged document keeps the copy the snapshots already share.
  const SharedDocument current = engine.state.with([](EngineState& s) { return s.document; });
  const SharedDocument shown = *current == document ? current : share_document(document);
  engine.state.with([&](EngineState& s) {
    s.document = shown;
    s.offline = false;
    s.api_status = ApiStatus::Online;
    s.api_latency_ms = shown_latency_ms(latency);
  });
  engine.wake();

  const OfferCheck check = judge_offer(engine);
  engine.state.with([&](EngineState& s) {
    if (update_may_change(s.update)) s.update = update_from(check);
  });
  engine.wake();
  return true;
}

std::optional<UpdateOffer> pending_update_offer(Engine& engine) {
  const OfferCheck check = judge_offer(engine);
  const auto* offer = std::get_if<UpdateOffer>(&check);
  if (offer == nullptr || !offer->required) return std::nullopt;
  return *offer;
}

}  // namespace vantor
