/*
 * Turns one frame's voice snapshot into the plain view the game's panel receives. `link_views`
 * flattens each server's link state into one record and counts a retrying link's wait in whole
 * seconds from `now`. `panel_view_from_snapshot` copies the snapshot's fields and unwraps its held
 * entries. It then adds those link records, rounds each speaker's level through
 * `round_speaker_level`, and phrases push-to-talk's reach through `push_to_talk_reach_text`. The
 * only inputs besides the snapshot are the account id and `now`.
 */
#include "voice/link_views.h"

#include <chrono>
#include <cmath>
#include <string>
#include <variant>

#include "squadcomm/ptt_keys.h"
#include "voice/ptt_reach.h"

namespace vantor::voice {

namespace {

namespace ls = squadcomm::link_state;

// The configured key's row; none when no key is set, its name is unknown or it is the "no key" ESC.
const squadcomm::PttKey* configured_ptt_key(const squadcomm::Settings& settings) {
  const squadcomm::PttKey* key = squadcomm::find_ptt_key(settings.ptt_key);
  // ESC is the "no key" row, so it reaches `push_to_talk_reach_text` as null, just like an unset
  // or unknown key.
  return key == &squadcomm::ptt_escape_key() ? nullptr : key;
}

std::uint64_t seconds_left(squadcomm::Instant retry_at, squadcomm::Instant now) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(retry_at - now).count();
  // A retry time already reached or passed still shows 1 second, never 0.
  if (ms <= 0) return 1;
  // Rounds up to whole seconds: 1001 ms gives (1001 + 999) / 1000 = 2, while exactly 1000 ms gives
  // 1.
  return std::max<std::uint64_t>(1, (static_cast<std::uint64_t>(ms) + 999) / 1000);
}

}  // namespace

std::vector<std::pair<std::int64_t, squadcomm::ServerLinkView>> link_views(
    const std::map<std::int64_t, squadcomm::LinkStatus>& links, squadcomm::Instant now) {
  std::vector<std::pair<std::int64_t, squadcomm::ServerLinkView>> views;
  views.reserve(links.size());
  for (const auto& [server, link] : links) {
    squadcomm::ServerLinkView view;
    view.status = std::string(squadcomm::link_state_text(link.state));
    // Only a retrying link has a retry time; a refused one carries only its text, and any other
    // state leaves `retry_in` and `why` at their defaults.
    if (const auto* retrying = std::get_if<ls::Retrying>(&link.state)) {
      view.retry_in = seconds_left(retrying->retry_at, now);
      view.why = retrying->why;
    } else if (const auto* refused = std::get_if<ls::Refused>(&link.state)) {
      view.why = refused->text;
    }
    view.uid = link.uid;
    view.presence = link.presence;
    view.unread = link.unread;
    views.emplace_back(server, std::move(view));
  }
  return views;
}

// For example, 0.37 becomes 7.4, then 7, then 0.35.
float round_speaker_level(float level) {
  // In double: 0.375f is exact, and its 7.5 must round away from zero, not to even.
  return static_cast<float>(std::round(static_cast<double>(level) * 20.0) / 20.0);
}

squadcomm::PanelView panel_view_from_snapshot(const VoiceSnapshot& snapshot, std::int64_t me, squadcomm::Instant now) {
  const squadcomm::ClientSnapshot& client = snapshot.client;
  squadcomm::PanelView view;
  // An id of 0 or below keeps the view not ready, whatever the snapshot says.
  view.ready = me > 0 && snapshot.ready;
  view.me = me;
  if (snapshot.servers) view.servers = *snapshot.servers;
  // Unlike `servers`, the `invites`, `relays` and `pings` entries are read without a check, so the
  // snapshot must hold them.
  view.invites = *snapshot.invites;
  view.open = snapshot.open;
  // A server or channel whose details or thread is empty is left out of the view, not entered
  // empty.
  for (const auto& [server, details] : snapshot.details) {
    if (details) view.details.emplace(server, *details);
  }
  for (const auto& [channel, thread] : snapshot.threads) {
    if (thread) view.threads.emplace(channel, *thread);
  }
  view.relays = *snapshot.relays;
  view.pings.insert(snapshot.pings->begin(), snapshot.pings->end());
  view.pinging = snapshot.pinging;
  view.busy = snapshot.busy;
  view.note = snapshot.note;
  view.note_error = snapshot.note_error;
  for (auto& [server, link] : link_views(client.links, now)) view.links.emplace(server, std::move(link));
  if (client.voice) view.voice = squadcomm::VoiceSpot{.server = client.voice->first, .channel = client.voice->second};
  view.mute = client.mute;
  view.deaf = client.deaf;
  view.talking = client.talking;
  view.ptt_held = client.ptt_held;
  view.mic_db = client.mic_db;
  view.mic_level = client.mic_level;
  view.threshold_db = client.threshold_db;
  view.gate_open = client.gate_open;
  view.loopback = client.loopback;
  view.input_live = client.input_live;
  view.problem = client.problem;
  view.speaking.reserve(client.speaking.size());
  for (const auto& [uid, level] : client.speaking) {
    // The speaker id is widened to the view's signed 64-bit id, and the level is rounded so that
    // small flickers don't change the view.
    view.speaking.push_back({.uid = static_cast<std::int64_t>(uid), .level = round_speaker_level(level)});
  }
  view.settings = snapshot.settings;
  view.inputs = snapshot.inputs;
  view.outputs = snapshot.outputs;
  ReachText reach = push_to_talk_reach_text(snapshot.ptt_status, configured_ptt_key(snapshot.settings));
  view.ptt_words = std::move(reach.text);
  // Any tone but Muted, that is Warn or Accent, counts as a warning for the panel.
  view.ptt_warn = reach.tone != Tone::Muted;
  view.ptt_setup = reach.offer_setup;
  view.capturing = snapshot.capturing;
  return view;
}

}  // namespace vantor::voice
