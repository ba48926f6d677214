/*
 * Carries out voice commands, both those from the game's panel through run_voice_cmd and those the
 * launcher's page calls directly. CmdRunner visits the command variant: quick changes touch the
 * voice state, the client or the settings at once, and anything needing the network goes to
 * start_voice_job as a closure holding copies of the command's fields, so no caller waits.
 * Settings edits go through change_voice_settings, and person edits then also push the new setting
 * into the mixer. Each public entry checks the engine first.
 */
#include "voice/executor.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <variant>

#include "core/engine/engine.h"
#include "squadcomm/mixer.h"
#include "voice/handle.h"
#include "voice/jobs.h"
#include "voice/pump.h"
#include "voice/settings_edit.h"
#include "voice/voice_part.h"
#include "voice/voice_state.h"

namespace vantor::voice {

namespace {

using namespace std::chrono_literals;

// Turning loopback on sets a deadline this far ahead, so it stops by itself if it is never
// switched off.
constexpr auto kLoopbackTime = 60s;

using squadcomm::Settings;

// The running client, or none; never starts one.
squadcomm::Client running_client(Engine& engine) {
  const std::shared_ptr<VoiceHandle> handle = running_voice(engine);
  return handle ? handle->client : nullptr;
}

// The person's setting as the mixer plays it, for user ids the mixer knows: the loopback
// speaker's id and ids beyond 32 bits keep only the stored setting.
void person_into_mixer(const squadcomm::Client& client, const Settings& settings, std::int64_t uid) {
  squadcomm::play_person_as(client, uid, squadcomm::person_setting(settings, uid));
}

// The "settings" command: everything but mute, deafen and the people, which only their own
// commands change.
void replace_settings(const std::shared_ptr<Engine>& engine, Settings wanted) {
  // The wanted settings replace the stored ones whole, after taking over the stored mute, deafen
  // and people, so a settings command built from an older copy can't undo a mute or a person's
  // volume changed since then.
  change_voice_settings(engine, [wanted = std::move(wanted)](Settings& settings) mutable {
    wanted.mute = settings.mute;
    wanted.deaf = settings.deaf;
    wanted.people = std::move(settings.people);
    settings = std::move(wanted);
  });
}

void set_person(const std::shared_ptr<Engine>& engine, const squadcomm::Cmd::Person& c) {
  change_person_setting(engine, c.uid, [&](Settings& s) { set_person_setting(s, c.uid, c.volume, c.muted); });
}

void ask_ptt_setup(const std::shared_ptr<Engine>& engine) {
  // Only raises a flag for the push-to-talk part to pick up; a handle without push-to-talk ignores
  // the request.
  if (const std::shared_ptr<VoiceHandle> handle = voice_client(engine); handle->ptt) {
    handle->ptt->setup_requested.store(true);
  }
}

// One handler per command.
struct CmdRunner {
  // A reference to the caller's pointer, valid only during the std::visit in run_voice_cmd; each
  // job lambda copies what it needs and gets the engine as its own argument when it runs.
  const std::shared_ptr<Engine>& engine;
  using C = squadcomm::Cmd;
  using E = std::shared_ptr<Engine>;

  void operator()(const C::Panel& c) const { voice_part(*engine)->panel_open.store(c.open); }
  void operator()(const C::Open& c) const { open_voice_server(engine, c.server); }
  void operator()(const C::ViewText& c) const { open_text_channel(engine, c.server, c.channel); }
  void operator()(const C::LoadOlder& c) const {
    start_voice_job(engine, [channel = c.channel](const E& e) { load_messages_job(e, channel, true); });
  }
  void operator()(const C::Send& c) const {
    start_voice_job(engine, [c](const E& e) { send_text_message_job(e, c.server, c.channel, c.text); });
  }
  void operator()(const C::DeleteMessage& c) const {
    start_voice_job(engine, [c](const E& e) { delete_message_job(e, c.channel, c.id); });
  }
  void operator()(const C::Report& c) const {
    start_voice_job(engine, [id = c.id](const E& e) { report_job(e, id, ""); });
  }
  void operator()(const C::Join& c) const {
    // Join, Retry and the push-to-talk setup go through voice_client rather than running_client,
    // as does turning loopback or the mic test on; the switches that turn things off use
    // running_client and do nothing when no client runs.
    squadcomm::join_voice_channel(voice_client(engine)->client, c.server, c.channel);
  }
  void operator()(const C::Leave&) const { leave_voice_channel(engine); }
  void operator()(const C::Mute& c) const { set_voice_mute(engine, c.on); }
  void operator()(const C::Deafen& c) const { set_voice_deafen(engine, c.on); }
  void operator()(const C::Person& c) const { set_person(engine, c); }
  void operator()(const C::Kick& c) const { kick_member(engine, c.server, c.uid); }
  void operator()(const C::Ban& c) const {
    start_voice_job(engine, [c](const E& e) { ban_member_job(e, c.server, c.uid); });
  }
  void operator()(const C::Unban& c) const {
    start_voice_job(engine, [c](const E& e) { lift_ban_job(e, c.server, c.uid); });
  }
  void operator()(const C::MoveUser& c) const { move_member(engine, c.server, c.uid, c.channel); }
  void operator()(const C::AddChannel& c) const {
    // The jobs take a text flag, so the command's voice flag is passed negated; the rename below
    // passes it the same way.
    start_voice_job(engine, [c](const E& e) { create_channel_job(e, c.server, c.name, !c.voice); });
  }
  void operator()(const C::RenameChannel& c) const {
    start_voice_job(engine, [c](const E& e) { rename_channel_job(e, c.server, c.channel, !c.voice, c.name); });
  }
  void operator()(const C::DeleteChannel& c) const {
    start_voice_job(engine, [c](const E& e) { delete_channel_job(e, c.server, c.channel); });
  }
  void operator()(const C::Invite& c) const {
    start_voice_job(engine, [c](const E& e) { invite_player_job(e, c.server, c.name); });
  }
  void operator()(const C::Answer& c) const {
    start_voice_job(engine, [c](const E& e) { answer_invite_job(e, c.invite, c.accept); });
  }
  void operator()(const C::Withdraw& c) const {
    start_voice_job(engine, [c](const E& e) { withdraw_invite_job(e, c.server, c.invite); });
  }
  void operator()(const C::RemoveGuest& c) const {
    start_voice_job(engine, [c](const E& e) { remove_guest_job(e, c.server, c.uid); });
  }
  void operator()(const C::LeaveServer& c) const {
    start_voice_job(engine, [server = c.server](const E& e) { leave_server_job(e, server); });
  }
  void operator()(const C::MoveRelay& c) const {
    start_voice_job(engine, [c](const E& e) { set_server_relay_job(e, c.server, c.relay); });
  }
  void operator()(const C::Ping&) const {
    start_voice_job(engine, [](const E& e) { load_relays(e, true); });
  }
  void operator()(const C::Retry& c) const { squadcomm::refresh_link(voice_client(engine)->client, c.server); }
  void operator()(const C::Settings& c) const { replace_settings(engine, c.settings); }
  void operator()(const C::CaptureKey& c) const { set_key_capture(engine, c.on); }
  void operator()(const C::PttSetup&) const { ask_ptt_setup(engine); }
  void operator()(const C::Loopback& c) const { set_loopback(engine, c.on); }
  void operator()(const C::MicTest& c) const { set_mic_test(engine, c.on); }
};

}  // namespace

void change_person_setting(const std::shared_ptr<Engine>& engine, std::int64_t uid, const SettingsEdit& edit) {
  // The mixer learns of the change through this callback, which gets the client and the settings
  // after the edit, so it plays the stored value rather than the raw input.
  change_voice_settings_then(engine, edit, [uid](const squadcomm::Client& client, const Settings& saved) {
    person_into_mixer(client, saved, uid);
  });
}

void join_unless_in_channel(const std::shared_ptr<Engine>& engine, std::int64_t server, std::int64_t channel) {
  if (!engine) return;
  // Compares the snapshot's voice session, a (server, channel) pair, with the target, so a click
  // on the channel the player is already in sends no second join.
  if (voice_snapshot(*engine).client.voice == squadcomm::VoiceSession{server, channel}) return;
  run_voice_cmd(engine, squadcomm::Cmd{squadcomm::Cmd::Join{server, channel}});
}

void refresh_relays(const std::shared_ptr<Engine>& engine) {
  if (!engine) return;
  // false lets load_relays skip measuring when the relays were measured lately; the Ping command
  // passes true.
  start_voice_job(engine, [](const std::shared_ptr<Engine>& e) { load_relays(e, false); });
}

void set_person_slider(const std::shared_ptr<Engine>& engine, std::int64_t uid, float slider) {
  change_person_setting(engine, uid, [&](Settings& s) { set_person_slider_setting(s, uid, slider); });
}

void toggle_person_muted(const std::shared_ptr<Engine>& engine, std::int64_t uid) {
  change_person_setting(engine, uid, [&](Settings& s) { toggle_person_muted_setting(s, uid); });
}

void run_voice_cmd(const std::shared_ptr<Engine>& engine, const squadcomm::Cmd& command) {
  if (!engine) return;
  // Each alternative of the command variant goes to its matching CmdRunner overload.
  std::visit(CmdRunner{engine}, command.value);
}

void open_voice_server(const std::shared_ptr<Engine>& engine, std::int64_t server) {
  if (!engine) return;
  const std::shared_ptr<VoicePart> part = voice_part(*engine);
  const std::optional<std::int64_t> before =
      part->state.with([&](VoiceState& s) { return std::exchange(s.open, server); });
  // Wakes the window so the page redraws with the new server before any link or job acts.
  engine->wake();
  const squadcomm::Client client = running_client(*engine);
  if (!client) return;
  // Reopening the same server closes nothing; switching closes the old server's link unless it
  // carries the voice session. Example: the session is on 7, the player opens 7 and then 9, and
  // 7's link stays open.
  if (before && *before != server) {
    // The server that carries the voice session keeps its link: the player still talks there.
    const std::optional<squadcomm::VoiceSession> session = squadcomm::client_snapshot(client).voice;
    if (!session || session->first != *before) squadcomm::close_link(client, *before);
  }
  const bool banned = part->state.with([&](const VoiceState& s) {
    // While the server list isn't loaded yet, the server counts as not banned and its link is
    // opened.
    if (!s.servers) return false;
    const auto it = std::ranges::find(*s.servers, server, &squadcomm::VoiceServer::id);
    return it != s.servers->end() && it->banned;
  });
  // A banned server gets no link and no reload; only the open server changes.
  if (banned) return;
  squadcomm::open_link(client, server);
  start_voice_job(engine, [server](const std::shared_ptr<Engine>& e) { reload_voice_server(e, server); });
}

void open_text_channel(const std::shared_ptr<Engine>& engine, std::int64_t server, std::int64_t channel) {
  if (!engine) return;
  // The channel is marked read on every view, even when its messages are already loaded.
  if (const squadcomm::Client client = running_client(*engine)) squadcomm::mark_channel_read(client, server, channel);
  const bool load = voice_part(*engine)->state.with([&](VoiceState& s) {
    // An entry already present, loading or loaded, means no new load. The placeholder with loading
    // set goes in before the job starts, so views in quick succession start only one load.
    if (s.threads.contains(channel)) return false;
    s.threads[channel] = std::make_shared<const squadcomm::ThreadView>(squadcomm::ThreadView{.loading = true});
    return true;
  });
  if (!load) return;
  engine->wake();
  start_voice_job(engine, [channel](const std::shared_ptr<Engine>& e) { load_messages_job(e, channel, false); });
}

void leave_voice_channel(const std::shared_ptr<Engine>& engine) {
  if (!engine) return;
  if (const squadcomm::Client client = running_client(*engine)) squadcomm::leave_voice(client);
}

void set_voice_mute(const std::shared_ptr<Engine>& engine, bool on) {
  change_voice_settings(engine, [on](Settings& s) {
    s.mute = on;
    if (!on) s.deaf = false;  // unmuting also undeafens: a deafened player is muted too
  });
}

void set_voice_deafen(const std::shared_ptr<Engine>& engine, bool on) {
  change_voice_settings(engine, [on](Settings& s) {
    // Deafening also mutes and undeafening also unmutes, so the two flags end with the same value.
    s.deaf = on;
    s.mute = on;
  });
}

void kick_member(const std::shared_ptr<Engine>& engine, std::int64_t server, std::int64_t uid) {
  if (!engine) return;
  if (const squadcomm::Client client = running_client(*engine)) {
    // The kick goes as a message on that server's relay link; the note below is set even when no
    // client runs.
    squadcomm::send_to_link(client, server, squadcomm::link_msg::Send{squadcomm::relay_out::Kick{.uid = uid}});
  }
  // The note names the member from the loaded details, or "That player" when they aren't known.
  set_voice_note(*engine, find_voice_member(*engine, server, uid) + " was kicked from the voice channel.", false);
}

void move_member(const std::shared_ptr<Engine>& engine, std::int64_t server, std::int64_t uid, std::int64_t channel) {
  if (!engine) return;
  if (const squadcomm::Client client = running_client(*engine)) {
    // Moving someone needs a running client; without one nothing is sent, and unlike a kick no
    // note is shown.
    squadcomm::send_to_link(client, server,
                            squadcomm::link_msg::Send{squadcomm::relay_out::Move{.uid = uid, .channel = channel}});
  }
}

void set_loopback(const std::shared_ptr<Engine>& engine, bool on) {
  if (!engine) return;
  if (on) {
    squadcomm::set_loopback_deadline(voice_client(engine)->client, kLoopbackTime);
    return;
  }
  // Clearing the deadline ends loopback; with no client running there is nothing to end.
  if (const squadcomm::Client client = running_client(*engine)) squadcomm::set_loopback_deadline(client, std::nullopt);
}

void set_mic_test(const std::shared_ptr<Engine>& engine, bool on) {
  if (!engine) return;
  if (on) {
    const squadcomm::Client client = voice_client(engine)->client;
    squadcomm::set_mic_test(client, true);
    // The player is about to pick a microphone: list the devices afresh.
    squadcomm::send_device_command(client, squadcomm::device_command::Refresh{});
    return;
  }
  if (const squadcomm::Client client = running_client(*engine)) squadcomm::set_mic_test(client, false);
}

}  // namespace vantor::voice
