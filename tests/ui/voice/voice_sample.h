#pragma once

// A small voice world for the voice views' tests: one server (id 7, "Nordic Wolves") with
// channels lobby (voice, 11), duo (voice, 12) and general (text, 21), its link connected with the
// player as uid 100 and two people in lobby.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "squadcomm/client.h"
#include "squadcomm/records.h"
#include "voice/voice_state.h"

namespace vantor::ui::testing {

inline constexpr std::int64_t kServer = 7;
inline constexpr std::int64_t kLobby = 11;
inline constexpr std::int64_t kDuo = 12;
inline constexpr std::int64_t kGeneral = 21;
inline constexpr std::int64_t kMe = 100;

inline squadcomm::VoiceServer sample_server(squadcomm::VoiceRole role = squadcomm::VoiceRole::Owner) {
  return {.id = kServer, .name = "Nordic Wolves", .tag = "NW", .relay = "fra", .role = role};
}

inline vantor::voice::VoiceSnapshot sample_snapshot(squadcomm::VoiceRole role = squadcomm::VoiceRole::Owner) {
  vantor::voice::VoiceSnapshot snap = vantor::voice::empty_voice_snapshot();
  snap.open = kServer;
  snap.servers = std::make_shared<const vantor::voice::ServerList>(vantor::voice::ServerList{sample_server(role)});
  auto details = std::make_shared<squadcomm::ServerDetails>();
  details->server = sample_server(role);
  details->channels = {{.id = kLobby, .name = "lobby", .kind = squadcomm::ChannelKind::Voice, .position = 0},
                       {.id = kDuo, .name = "duo", .kind = squadcomm::ChannelKind::Voice, .position = 1},
                       {.id = kGeneral, .name = "general", .kind = squadcomm::ChannelKind::Text, .position = 2}};
  snap.details[kServer] = std::move(details);
  squadcomm::LinkStatus link{
      .state = squadcomm::link_state::Connected{}, .uid = kMe, .presence = {}, .presence_known = true};
  link.presence[kLobby] = {{.uid = kMe, .name = "me"}, {.uid = 200, .name = "Ana", .mute = true, .guest = true}};
  snap.client.links[kServer] = std::move(link);
  snap.ready = true;
  return snap;
}

}  // namespace vantor::ui::testing
