// The voice jobs for servers, relays, invites and members, and the frame every voice job shares.

#include "voice/jobs.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "core/engine/engine.h"
#include "squadcomm/probe.h"
#include "squadcomm/records.h"
#include "squadcomm/voice_api.h"
#include "voice/error_texts.h"
#include "voice/executor.h"
#include "voice/handle.h"
#include "voice/job_frame.h"
#include "voice/transport.h"
#include "voice/voice_part.h"
#include "voice/voice_state.h"

namespace vantor::voice {

using squadcomm::VoiceServer;

// ---- The frame ------------------------------------------------------------------------------

VoiceJob::VoiceJob(const std::shared_ptr<Engine>& engine)
    : engine_(engine),
      part_(voice_part(*engine)),
      owner_(part_->state.with([](const VoiceState& s) { return s.owner_account; })) {}

// Goes through write, so a notice from a job whose account has been replaced is dropped.
void VoiceJob::note(std::string text, bool error) {
  write([&](VoiceState& s) {
    s.note = std::move(text);
    s.note_error = error;
  });
}

const squadcomm::Api& VoiceJob::api() {
  // Made once per job on first use; later calls in the same job reuse this transport.
  if (!api_) api_ = make_voice_api(engine_);
  return api_;
}

squadcomm::Client VoiceJob::client() const {
  const std::shared_ptr<VoiceHandle> handle = running_voice(*engine_);
  // Only reads the running handle, so a job never starts the voice client itself.
  return handle ? handle->client : nullptr;
}

void VoiceJob::tell_link(std::int64_t server, const squadcomm::RelayOut& message) const {
  // With no running client the message is dropped without a notice.
  if (const squadcomm::Client running = client()) {
    squadcomm::send_to_link(running, server, squadcomm::link_msg::Send{message});
  }
}

void start_voice_job(const std::shared_ptr<Engine>& engine, std::function<void(const std::shared_ptr<Engine>&)> job) {
  // The task copies the engine's shared pointer, keeping the engine alive until the job returns.
  engine->tasks->start([engine, job = std::move(job)] { job(engine); });
}

// ---- Servers --------------------------------------------------------------------------------

namespace {

// A non-forced relay load within this interval of the last probe start is skipped.
constexpr auto kRelayProbeInterval = std::chrono::seconds(300);

const VoiceServer* find_server(const VoiceState& s, std::int64_t id) {
  if (!s.servers) return nullptr;
  // The list is shared and read-only; the returned pointer stays valid only while the caller still
  // holds the state lock.
  const auto it = std::ranges::find(*s.servers, id, &VoiceServer::id);
  return it == s.servers->end() ? nullptr : &*it;
}

std::optional<std::int64_t> first_server(const VoiceState& s) {
  if (!s.servers || s.servers->empty()) return std::nullopt;
  return s.servers->front().id;
}

// The list reload. `failed_details` names a server whose details load has just been refused:
// its details are not asked for again from here, or a server that stays listed but keeps
// refusing its details would send the two reloads round each other without end.
void reload_servers(const std::shared_ptr<Engine>& engine, std::optional<std::int64_t> failed_details) {
  VoiceJob job(engine);
  // Both lists are asked for even when the first fails. A failed invite list leaves the held
  // invites as they were and raises no notice.
  auto servers = squadcomm::list_servers(job.api());
  auto invites = squadcomm::list_invites(job.api());
  const Clock::Instant now = job.now();
  std::string failure;
  // Built outside the lock so the write below only moves strings.
  if (!servers) failure = "Your servers can’t be shown right now. " + voice_error_text(servers.error());

  std::optional<std::int64_t> open;
  // False when the voice data now belongs to another account; then nothing is stored and no
  // follow-up runs.
  const bool stored = job.write([&](VoiceState& s) {
    s.servers_loaded_at = now;
    s.servers_failed = !servers;
    if (servers) {
      // The open server stays open only if the new list still has it, otherwise the first listed
      // one opens. For example, open 7 with a new list of [3, 9] opens 3, and an empty list leaves
      // none open.
      const bool still_listed = s.open && std::ranges::find(*servers, *s.open, &VoiceServer::id) != servers->end();
      if (still_listed) {
        open = s.open;
      } else if (!servers->empty()) {
        open = servers->front().id;
      }
      s.open = open;
      s.servers = std::make_shared<const ServerList>(std::move(*servers));
    } else {
      s.note = std::move(failure);
      s.note_error = true;
    }
    if (invites) s.invites = std::make_shared<const InviteList>(std::move(*invites));
  });
  // Also stops when nothing is open, for example after an empty list.
  if (!stored || !open) return;

  const bool banned = job.read([&](const VoiceState& s) {
    const VoiceServer* server = find_server(s, *open);
    return server != nullptr && server->banned;
  });
  // A banned server gets no link and no details request.
  if (banned) return;
  if (const squadcomm::Client client = job.client()) squadcomm::ensure_link(client, *open);
  const bool has_details = job.read([&](const VoiceState& s) { return s.details.contains(*open); });
  // For example, if server 5's details answer 404, reload_voice_server calls back here with 5. If
  // 5 is still listed and open without details, this guard stops a second details request for it.
  if (!has_details && open != failed_details) reload_voice_server(engine, *open);
}

}  // namespace

void reload_voice_servers(const std::shared_ptr<Engine>& engine) {
  reload_servers(engine, std::nullopt);
}

void reload_voice_server(const std::shared_ptr<Engine>& engine, std::int64_t server) {
  VoiceJob job(engine);
  auto details = squadcomm::get_server(job.api(), server);
  if (!details) {
    const squadcomm::VoiceApiError& error = details.error();
    // A voice ban only shows its notice; the list is not reloaded for it.
    if (error.text == "voice_banned") {
      job.note(voice_error_text(error), true);
    } else if (error.status == 401 || error.status == 403 || error.status == 404) {
      // Perhaps no longer the player's server: the list says, and its link closes if so.
      reload_servers(engine, server);
      // Runs after the list reload, so the link closes only if the fresh list no longer has the
      // server.
      close_server_link(engine, server);
    } else {
      job.note("The server can’t be shown right now. " + voice_error_text(error), true);
    }
    return;
  }
  const squadcomm::VoiceRole role = details->server.role;
  // Bans are kept only when fetched just below for an owner or captain. Any other role always ends
  // with an empty ban list.
  details->bans.clear();
  if (role == squadcomm::VoiceRole::Owner || role == squadcomm::VoiceRole::Captain) {
    // A ban list that can't be loaded shows as none; the details still count.
    if (auto bans = squadcomm::list_bans(job.api(), server)) details->bans = std::move(*bans);
  }
  const Clock::Instant now = job.now();
  // Stored as a shared read-only copy so frame snapshots can hold it without copying.
  auto shared = std::make_shared<const squadcomm::ServerDetails>(std::move(*details));
  job.write([&](VoiceState& s) {
    s.server_loaded_at[server] = now;
    s.details[server] = std::move(shared);
  });
}

void close_server_link(const std::shared_ptr<Engine>& engine, std::int64_t server) {
  VoiceJob job(engine);
  // Returns early while the server is still listed; the link and details stay.
  if (job.read([&](const VoiceState& s) { return find_server(s, server) != nullptr; })) return;
  if (const squadcomm::Client client = job.client()) squadcomm::close_link(client, server);
  job.write([&](VoiceState& s) {
    s.details.erase(server);
    // The open view moves to the first listed server, or to none when the list is empty or not
    // loaded.
    if (s.open == server) s.open = first_server(s);
  });
}

// ---- Relays ---------------------------------------------------------------------------------

void load_relays(const std::shared_ptr<Engine>& engine, bool force) {
  VoiceJob job(engine);
  const Clock::Instant now = job.now();
  // The gate and the timestamp are set under one lock, so two concurrent calls cannot both pass. A
  // probe started at t=0 blocks non-forced loads up to and including t=300 s, even if that load
  // later fails.
  const bool started = job.write([&](VoiceState& s) {
    if (s.pinging) return false;  // one load and probe at a time
    if (!force && s.relays_probed_at && now - *s.relays_probed_at <= kRelayProbeInterval) return false;
    s.pinging = true;
    s.relays_probed_at = now;
    return true;
  });
  if (!started) return;

  if (auto relays = squadcomm::list_relays(job.api(), squadcomm::PlainLoopback::Refused)) {
    auto listed = std::make_shared<const RelayList>(std::move(*relays));
    // The list is stored before probing so it can be shown while the slower probe runs.
    job.write([&](VoiceState& s) { s.relays = listed; });
    auto pings = std::make_shared<PingMap>();
    // Pings are gathered outside the lock and stored in one write after the whole probe.
    for (squadcomm::RelayPing& ping : squadcomm::probe_relays(*listed, squadcomm::PlainLoopback::Refused)) {
      pings->emplace(std::move(ping.relay), ping.ms);
    }
    job.write([&](VoiceState& s) { s.pings = std::move(pings); });
  } else {
    job.note("The relay list can’t be shown right now. " + voice_error_text(relays.error()), true);
  }
  // Cleared after success and failure alike, so the next load can start.
  job.write([](VoiceState& s) { s.pinging = false; });
}

void set_server_relay_job(const std::shared_ptr<Engine>& engine, std::int64_t server, std::string relay) {
  VoiceJob job(engine);
  const std::string label = job.read([&](const VoiceState& s) {
    const auto it = std::ranges::find(*s.relays, relay, &squadcomm::RelayInfo::id);
    // The notice names the relay as its country with the id in brackets, or as the bare id if it
    // is not in the held list.
    return it == s.relays->end() ? relay : it->country + " (" + it->id + ")";
  });
  const auto moved = change_on_service(job, "The server moved to " + label, [&](const squadcomm::Api& api) {
    return squadcomm::patch_server(api, server, relay);
  });
  if (!moved) return;
  // The listed entry is patched only when the service answers for the same server. The list is
  // shared read-only, so a patched copy replaces it, and the role held in the list is kept.
  if (moved->id == server) {
    job.write([&](VoiceState& s) {
      if (!s.servers) return;
      ServerList copy = *s.servers;
      for (VoiceServer& listed : copy) {
        if (listed.id != server) continue;
        const squadcomm::VoiceRole role = listed.role;
        listed = *moved;
        listed.role = role;
      }
      s.servers = std::make_shared<const ServerList>(std::move(copy));
    });
  }
  // Tells the server's link that it moved, then reloads the full list to pick up the service's
  // view.
  job.tell_link(server, squadcomm::relay_out::Moved{});
  reload_voice_servers(engine);
}

// ---- Invites and members --------------------------------------------------------------------

void answer_invite_job(const std::shared_ptr<Engine>& engine, std::int64_t invite, bool accept) {
  VoiceJob job(engine);
  // The server id is taken before answering, because the reload below replaces the invite list. An
  // invite not held gives none.
  const std::optional<std::int64_t> server = job.read([&](const VoiceState& s) -> std::optional<std::int64_t> {
    const auto it = std::ranges::find(*s.invites, invite, &squadcomm::VoiceInvite::id);
    if (it == s.invites->end()) return std::nullopt;
    return it->server_id;
  });
  const auto answer = accept ? squadcomm::InviteAnswer::Accept : squadcomm::InviteAnswer::Decline;
  const auto answered =
      change_on_service(job, accept ? "Invite accepted" : "Invite declined",
                        [&](const squadcomm::Api& api) { return squadcomm::answer_invite(api, invite, answer); });
  if (!answered) return;
  reload_voice_servers(engine);
  // Only an accepted invite whose server was known opens that server.
  if (accept && server) open_voice_server(engine, *server);
}

void invite_player_job(const std::shared_ptr<Engine>& engine, std::int64_t server, const std::string& name) {
  const std::string trimmed(trim_unicode_space(name));
  // A name that is empty after trimming never reaches the service, and the trimmed name is what
  // the notice shows.
  if (trimmed.empty()) return;
  VoiceJob job(engine);
  const auto invited = change_on_service(job, trimmed + " is invited", [&](const squadcomm::Api& api) {
    return squadcomm::invite_member(api, server, trimmed);
  });
  if (invited) reload_voice_server(engine, server);
}

void withdraw_invite_job(const std::shared_ptr<Engine>& engine, std::int64_t server, std::int64_t invite) {
  VoiceJob job(engine);
  const auto withdrawn = change_on_service(
      job, "Invite withdrawn", [&](const squadcomm::Api& api) { return squadcomm::withdraw_invite(api, invite); });
  if (withdrawn) reload_voice_server(engine, server);
}

void leave_server_job(const std::shared_ptr<Engine>& engine, std::int64_t server) {
  // Signed out, the id is 0 and the transport refuses the call as signed out.
  const std::int64_t me = engine->state.with([](const EngineState& s) { return s.account ? s.account->id : 0; });
  VoiceJob job(engine);
  const auto left = change_on_service(
      job, "You left the server", [&](const squadcomm::Api& api) { return squadcomm::remove_member(api, server, me); });
  if (!left) return;
  // The list is reloaded first so close_server_link sees whether the server is still listed. If
  // that reload fails, the old list still has it and the link stays open.
  reload_voice_servers(engine);
  close_server_link(engine, server);
}

void remove_guest_job(const std::shared_ptr<Engine>& engine, std::int64_t server, std::int64_t uid) {
  VoiceJob job(engine);
  const auto removed = change_on_service(
      job, "Guest removed", [&](const squadcomm::Api& api) { return squadcomm::remove_member(api, server, uid); });
  if (!removed) return;
  // The kick goes out on the server's link only after the service removed the member.
  job.tell_link(server, squadcomm::relay_out::Kick{.uid = uid});
  reload_voice_server(engine, server);
}

void ban_member_job(const std::shared_ptr<Engine>& engine, std::int64_t server, std::int64_t uid) {
  // The name is looked up before the change, while the member is still in the held details, for
  // the success notice.
  const std::string name = find_voice_member(*engine, server, uid);
  VoiceJob job(engine);
  const auto banned = change_on_service(job, name + " is banned from this server", [&](const squadcomm::Api& api) {
    return squadcomm::ban_member(api, server, uid);
  });
  if (!banned) return;
  job.tell_link(server, squadcomm::relay_out::Kick{.uid = uid});
  reload_voice_server(engine, server);
}

void lift_ban_job(const std::shared_ptr<Engine>& engine, std::int64_t server, std::int64_t uid) {
  VoiceJob job(engine);
  const auto lifted = change_on_service(
      job, "Ban lifted", [&](const squadcomm::Api& api) { return squadcomm::unban_member(api, server, uid); });
  // On success the details are reloaded, which refetches the ban list for owners and captains.
  if (lifted) reload_voice_server(engine, server);
}

}  // namespace vantor::voice
