/*
 * Turns one frame's voice snapshot into display values: percent levels and whole dB, retry
 * countdowns, a one-line status with its tone, and the relay table rows. Server and channel names
 * are looked up in the snapshot's server list and per-server details, with fallback text when
 * those aren't loaded. Every time-dependent value takes `now` as a parameter instead of reading a
 * clock, so the same snapshot gives countdowns that tick down as `now` advances.
 */
#include "ui/voice/status.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <variant>

#include "squadcomm/ptt_keys.h"

namespace vantor::ui::voice {
namespace {

// Falls back to generic text when the server's details are missing or null, or don't list the
// channel.
std::string channel_name_of(const VoiceSnapshot& snap, std::int64_t server, std::int64_t channel) {
  const auto details = snap.details.find(server);
  if (details != snap.details.end() && details->second) {
    for (const auto& c : details->second->channels) {
      if (c.id == channel) {
        return c.name;
      }
    }
  }
  return "a voice channel";
}

// Returns empty when there is no server list or the server isn't in it, so the status line then
// shows no server name.
std::string server_name_of(const VoiceSnapshot& snap, std::int64_t server) {
  if (snap.servers) {
    for (const auto& s : *snap.servers) {
      if (s.id == server) {
        return s.name;
      }
    }
  }
  return {};
}

}  // namespace

std::int64_t seconds_until(squadcomm::Instant at, squadcomm::Instant now) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at - now).count();
  // Rounds up to whole seconds with a floor of 1. For example, 1001 ms gives 2, and 0 ms or an
  // already passed instant gives 1, so a due retry reads "1 s".
  return std::max<std::int64_t>(1, (ms + 999) / 1000);
}

VoiceShown voice_shown(const VoiceSnapshot& snap, squadcomm::Instant now) {
  // Clamps to 0..1 before scaling: 0.456 becomes 46 and 1.3 becomes 100.
  const auto percent = [](float level) { return static_cast<int>(std::lround(std::clamp(level, 0.0f, 1.0f) * 100)); };
  // Clamping to ±1000 keeps the rounded value inside int range even for extreme or infinite
  // readings.
  const auto whole = [](float db) { return static_cast<int>(std::lround(std::clamp(db, -1000.0f, 1000.0f))); };
  const squadcomm::ClientSnapshot& c = snap.client;
  VoiceShown shown;
  for (const auto& [uid, level] : c.speaking) {
    shown.speaking.emplace_back(uid, percent(level));
  }
  shown.mic_percent = percent(c.mic_level);
  shown.mic_db = whole(c.mic_db);
  shown.threshold_db = whole(c.threshold_db);
  shown.links = c.links;
  // One countdown per retrying link, in the links map's order.
  for (const auto& [server, status] : c.links) {
    if (const auto* retrying = std::get_if<squadcomm::link_state::Retrying>(&status.state)) {
      shown.countdowns.push_back(seconds_until(retrying->retry_at, now));
    }
  }
  shown.voice = c.voice;
  shown.problem = c.problem;
  shown.packets = {c.packets_sent, c.packets_late, c.packets_dropped, c.packets_discarded};
  shown.flags = {c.mute,        c.deaf,     c.talking,   c.ptt_held, c.input_live,
                 c.output_live, c.loopback, c.gate_open, snap.ready, snap.busy};
  shown.capturing = snap.capturing;
  return shown;
}

std::string talk_mode_text(const squadcomm::Settings& settings) {
  if (settings.mode == squadcomm::TalkMode::VoiceActivity) {
    return "voice activity";
  }
  if (settings.ptt_key.empty()) {
    return "push to talk: no key set";
  }
  const squadcomm::PttKey* key = squadcomm::find_ptt_key(settings.ptt_key);
  // A stored key that find_ptt_key doesn't know leaves the label empty after "push to talk: ".
  return "push to talk: " + std::string(key ? key->label : std::string_view());
}

VoiceStatusLine voice_status_line(const VoiceSnapshot& snap, std::chrono::steady_clock::time_point now) {
  const auto& client = snap.client;
  const std::string mode = talk_mode_text(snap.settings);
  if (!client.voice) {
    return {"Not in a voice channel \u00b7 " + mode, Tone::Muted};
  }
  const auto [server, channel] = *client.voice;
  const std::string channel_name = channel_name_of(snap, server, channel);
  const auto link = client.links.find(server);
  if (link != client.links.end()) {
    if (std::holds_alternative<squadcomm::link_state::Connected>(link->second.state)) {
      // Deafened outranks muted, which outranks talking. Either deaf or mute colours the line
      // Warn.
      const char* suffix = client.deaf      ? " \u00b7 deafened"
                           : client.mute    ? " \u00b7 muted"
                           : client.talking ? " \u00b7 talking"
                                            : "";
      return {"In " + channel_name + " \u00b7 " + server_name_of(snap, server) + suffix + " \u00b7 " + mode,
              client.deaf || client.mute ? Tone::Warn : Tone::Ok};
    }
    if (const auto* retry = std::get_if<squadcomm::link_state::Retrying>(&link->second.state)) {
      return {"Reconnecting to " + channel_name + " in " + std::to_string(seconds_until(retry->retry_at, now)) +
                  " s (" + retry->why + ")",
              Tone::Warn};
    }
  }
  // Reached when the server has no link entry, or its link is neither connected nor retrying.
  return {"Connecting to " + channel_name + "\u2026", Tone::Accent};
}

std::vector<RelayRow> relay_rows(const VoiceSnapshot& snap, std::string_view server_relay) {
  // Static empty lists are used when the snapshot has no relays or pings, so both loops below
  // simply run over nothing.
  static const ::vantor::voice::RelayList kNoRelays;
  static const ::vantor::voice::PingMap kNoPings;
  const auto& relays = snap.relays ? *snap.relays : kNoRelays;
  const auto& pings = snap.pings ? *snap.pings : kNoPings;
  auto measured = [&](const std::string& id) -> std::optional<std::uint32_t> {
    const auto it = pings.find(id);
    return it == pings.end() ? std::nullopt : it->second;
  };

  // The lowest measured ping wins. Only a strictly smaller value replaces the current one, so ties
  // keep the first relay in list order.
  const squadcomm::RelayInfo* closest = nullptr;
  std::uint32_t best = 0;
  for (const auto& relay : relays) {
    if (const auto v = measured(relay.id); v && (!closest || *v < best)) {
      closest = &relay;
      best = *v;
    }
  }

  std::vector<RelayRow> rows;
  rows.reserve(relays.size());
  for (const auto& relay : relays) {
    RelayRow row{.id = relay.id,
                 .location = relay.location,
                 .country = relay.country,
                 .this_server = relay.id == server_relay,
                 .closest = closest && relay.id == closest->id};
    const auto entry = pings.find(relay.id);
    if (entry != pings.end() && entry->second) {
      const std::uint32_t v = *entry->second;
      row.ping = std::to_string(v) + " MS";
      // Under 40 ms is Ok and 90 ms or more is Warn: 39 gives Ok, 40 gives Accent, 90 gives Warn.
      row.tone = v < 40 ? Tone::Ok : v >= 90 ? Tone::Warn : Tone::Accent;
    } else if (entry != pings.end()) {
      row.ping = "NO ANSWER";
      row.tone = Tone::Danger;
    } else {
      // A relay with no entry yet shows as measuring while a ping round runs, and as a dash
      // otherwise.
      row.ping = snap.pinging ? "MEASURING\u2026" : "\u2014";
      row.tone = Tone::Muted;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace vantor::ui::voice
