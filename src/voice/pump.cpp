#include "voice/pump.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "core/engine/engine.h"
#include "squadcomm/client.h"
#include "squadcomm/ptt_keys.h"
#include "voice/handle.h"
#include "voice/jobs.h"
#include "voice/voice_part.h"
#include "voice/voice_state.h"

namespace vantor::voice {

namespace {

using namespace std::chrono_literals;

// Server data older than this is loaded again while team voice is in view.
constexpr auto kReloadAfter = 60s;

using Job = std::function<void(const std::shared_ptr<Engine>&)>;

// The player's account: the voice data belongs to it. 0: nobody is signed in.
std::int64_t signed_in_account(Engine& engine) {
  return engine.state.with([](const EngineState& s) { return s.account ? s.account->id : std::int64_t{0}; });
}

// A new account (or none) starts from empty voice data, without the links of the one before.
void follow_account(Engine& engine, VoicePart& part, std::int64_t me) {
  if (part.state.with([](const VoiceState& s) { return s.owner_account; }) == me) return;
  if (const std::shared_ptr<VoiceHandle> handle = running_voice(engine)) squadcomm::close_all_links(handle->client);
  part.state.with([&](VoiceState& s) {
    // Another pass may have made the switch meanwhile: its data already belongs to `me`.
    if (s.owner_account == me) return;
    s = VoiceState{};
    s.owner_account = me;
  });
  engine.wake();
}

void note_captured_key(Engine& engine, const std::string& name) {
  if (name == squadcomm::ptt_escape_key().name) {
    set_voice_note(engine, "Push-to-talk key unchanged", false);
    return;
  }
  const squadcomm::PttKey* key = squadcomm::find_ptt_key(name);
  set_voice_note(engine, "Push-to-talk key set: " + std::string(key ? key->label : ""), false);
}

// The list again, and the server's link closed when the list no longer holds the server.
Job recheck_server(std::int64_t server) {
  return [server](const std::shared_ptr<Engine>& e) {
    reload_voice_servers(e);
    close_server_link(e, server);
  };
}

std::string channel_name(VoicePart& part, std::int64_t server, std::int64_t channel) {
  return part.state.with([&](const VoiceState& s) -> std::string {
    const auto details = s.details.find(server);
    if (details == s.details.end() || !details->second) return "another channel";
    const auto& channels = details->second->channels;
    const auto it = std::ranges::find(channels, channel, &squadcomm::VoiceChannel::id);
    return it == channels.end() ? "another channel" : it->name;
  });
}

// One queued event of the voice client: its notice, and the job that follows it.
struct EventHandler {
  const std::shared_ptr<Engine>& engine;
  VoicePart& part;

  void operator()(const squadcomm::voice_event::Text& e) const {
    // Only a thread the player has opened is kept up to date.
    if (!part.state.with([&](const VoiceState& s) { return s.threads.contains(e.channel); })) return;
    start_voice_job(
        engine, [channel = e.channel](const std::shared_ptr<Engine>& en) { load_messages_job(en, channel, false); });
  }
  void operator()(const squadcomm::voice_event::Connected&) const {}
  void operator()(const squadcomm::voice_event::Removed& e) const {
    set_voice_note(*engine, "You were removed from that server.", true);
    start_voice_job(engine, recheck_server(e.server));
  }
  void operator()(const squadcomm::voice_event::Refused& e) const {
    set_voice_note(*engine, e.text, true);
    start_voice_job(engine, recheck_server(e.server));
  }
  void operator()(const squadcomm::voice_event::Replaced&) const {
    set_voice_note(*engine,
                   "Team voice on this server moved to another session (the game, say). Open the server again to "
                   "take it back.",
                   false);
  }
  void operator()(const squadcomm::voice_event::Moved& e) const {
    set_voice_note(*engine, "You were moved to " + channel_name(part, e.server, e.channel) + ".", false);
  }
};

bool stale(const std::optional<Clock::Instant>& loaded_at, Clock::Instant now) {
  return !loaded_at || now - *loaded_at > kReloadAfter;
}

// Starts the reloads that are due, marking them started in the same hold of the lock, so that
// two passes at once never start one reload twice.
void reload_stale_data(const std::shared_ptr<Engine>& engine, VoicePart& part) {
  const Clock::Instant now = engine->clock.now();
  struct Due {
    bool list = false;
    std::optional<std::int64_t> server;
  };
  const Due due = part.state.with([&](VoiceState& s) {
    Due d;
    if (!s.busy && !s.servers_loading && stale(s.servers_loaded_at, now)) {
      d.list = true;
      s.servers_loading = true;
      s.servers_loaded_at = now;
    }
    if (s.open) {
      const auto it = s.server_loaded_at.find(*s.open);
      if (stale(it == s.server_loaded_at.end() ? std::nullopt : std::optional(it->second), now)) {
        d.server = s.open;
        s.server_loaded_at[*s.open] = now;
      }
    }
    return d;
  });
  if (!due.list && !due.server) return;
  engine->wake();
  if (due.list) {
    start_voice_job(engine, [](const std::shared_ptr<Engine>& e) {
      reload_voice_servers(e);
      end_voice_servers_loading(*e);
    });
  }
  if (due.server) {
    start_voice_job(engine,
                    [server = *due.server](const std::shared_ptr<Engine>& e) { reload_voice_server(e, server); });
  }
}

}  // namespace

void pump_voice_events(const std::shared_ptr<Engine>& engine, bool in_view) {
  if (!engine) return;
  const std::shared_ptr<VoicePart> part = voice_part(*engine);
  const std::int64_t me = signed_in_account(*engine);
  follow_account(*engine, *part, me);
  if (me == 0) return;
  if (in_view) (void)voice_client(engine);
  const std::shared_ptr<VoiceHandle> handle = running_voice(*engine);
  if (!handle) return;

  if (const std::optional<std::string> key = poll_voice_client(engine)) note_captured_key(*engine, *key);
  const EventHandler handler{engine, *part};
  for (const squadcomm::VoiceEvent& event : squadcomm::take_voice_events(handle->client)) std::visit(handler, event);
  if (in_view) reload_stale_data(engine, *part);
}

}  // namespace vantor::voice
