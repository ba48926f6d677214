/*
 * Builds a fixed voice snapshot for the preview window and sets the voice page's view from the
 * preview variant's name. voice_preview_data acts only when the window is on the TEAM VOICE page:
 * it replaces the app's preview voice data with a freshly built sample, then applies the variant
 * to the page state. The sample's ids are tied together. Server 3's details, link, voice session,
 * thread channel 9 and the page's viewed text channel 9 all name the same server and channels, so
 * changing one id needs the matching changes elsewhere.
 */
#include "ui/preview/voice_sample.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/app/app.h"

namespace vantor::ui::voice {
namespace {

using squadcomm::ChannelKind;
using squadcomm::VoiceRole;
using squadcomm::VoiceServer;

// Every sample server has no url, is not banned and has its relay live; only the listed fields
// differ between servers.
VoiceServer sample_server(std::int64_t id, std::int64_t team, std::string name, std::string tag, std::string relay,
                          std::string location, std::string country, VoiceRole role) {
  return {.id = id,
          .team_id = team,
          .name = std::move(name),
          .tag = std::move(tag),
          .relay = std::move(relay),
          .location = std::move(location),
          .country = std::move(country),
          .url = {},
          .banned = false,
          .relay_live = true,
          .role = role};
}

// Every sample message is in channel 9. That is the "general" text channel of server 3 and the key
// under which the thread is stored below.
squadcomm::VoiceMessage sample_message(std::int64_t id, std::int64_t uid, std::string name, VoiceRole role,
                                       std::string text, std::int64_t at, bool mine) {
  return {.id = id,
          .channel_id = 9,
          .user_id = uid,
          .name = std::move(name),
          .text = std::move(text),
          .at = at,
          .mine = mine,
          .deleted = false,
          .role = role};
}

}  // namespace

VoiceSnapshot voice_preview_sample() {
  VoiceSnapshot snap = ::vantor::voice::empty_voice_snapshot();
  snap.ready = true;
  // Matches the id 3 given to "Nordic" below.
  snap.open = 3;
  snap.settings.mode = squadcomm::TalkMode::PushToTalk;
  snap.settings.ptt_key = "F";
  snap.ptt_status = squadcomm::ptt_backend::X11{.wayland = false, .mouse = false};
  // The player holds the key, so that the settings scene shows the HELD box lit.
  snap.client.ptt_held = true;
  snap.inputs = {"Blue Yeti", "Built-in Audio Analog Stereo"};
  snap.outputs = {"HyperX Cloud II", "Built-in Audio Analog Stereo"};

  // Kept as a local because the same server is copied again into its details below.
  const VoiceServer nordic = sample_server(3, 7, "Nordic", "NRD", "relay-se01", "se", "Sweden", VoiceRole::Owner);
  snap.servers = std::make_shared<const ::vantor::voice::ServerList>(::vantor::voice::ServerList{
      nordic, sample_server(4, 8, "Guests United", "GST", "relay-de01", "de", "Germany", VoiceRole::Guest)});

  squadcomm::ServerDetails details;
  details.server = nordic;
  details.max_guests = 50;
  details.max_channels = 20;
  // Channels 7 and 8 are voice channels and 9 and 10 are text channels. The client sits in 7, the
  // thread is stored under 9, and the unread count is set on 10.
  details.channels = {{7, "General", ChannelKind::Voice, 0},
                      {8, "Strats", ChannelKind::Voice, 1},
                      {9, "general", ChannelKind::Text, 2},
                      {10, "scrims", ChannelKind::Text, 3}};
  // User 1 is the player, the same id as the link's uid below. User 44 is the guest, who also
  // appears muted in channel 7's presence.
  details.members = {{1, "Rook", VoiceRole::Owner, false},
                     {2, "Ann", VoiceRole::Captain, false},
                     {3, "Bo", VoiceRole::Member, false},
                     {44, "Cy", VoiceRole::Guest, false}};
  details.bans = {{.user_id = 70, .name = "Griefer", .by = "Ann", .reason = {}, .at = 0}};
  details.invites = {{.id = 6, .user_id = 60, .name = "Eve", .from = "Rook", .at = 0, .expires = 0}};
  // Only server 3 gets details; "Guests United" (server 4) has none in the sample.
  snap.details[3] = std::make_shared<const squadcomm::ServerDetails>(std::move(details));

  auto& client = snap.client;
  client.voice = squadcomm::VoiceSession{3, 7};
  client.speaking = {{2, 0.7f}};
  squadcomm::LinkStatus link;
  link.state = squadcomm::link_state::Connected{};
  link.uid = 1;
  std::vector<squadcomm::PresenceMember> present{
      {.uid = 1, .name = "Rook", .mute = false, .deaf = false, .guest = false},
      {.uid = 2, .name = "Ann", .mute = false, .deaf = false, .guest = false},
      {.uid = 44, .name = "Cy", .mute = true, .deaf = false, .guest = true}};
  // Sorted with the presence comparator so that the list has the order the presence code expects,
  // whatever order the literal above is written in.
  std::ranges::sort(present, squadcomm::compare_presence_members);
  link.presence[7] = std::move(present);
  link.presence_known = true;
  // Three unread messages sit on "scrims" (channel 10), not on the channel that is viewed (9), so
  // the unread mark shows beside a channel that is not open.
  link.unread[10] = 3;
  client.links[3] = std::move(link);

  squadcomm::ThreadView thread;
  // The two messages are 60 seconds apart. Only the player's own reply (user 1) is marked mine.
  thread.messages = {sample_message(1, 2, "Ann", VoiceRole::Captain, "scrim at 20:00?", 1794500000, false),
                     sample_message(2, 1, "Rook", VoiceRole::Owner, "yes, I'm in!", 1794500060, true)};
  snap.threads[9] = std::make_shared<const squadcomm::ThreadView>(std::move(thread));

  // An invite to server 9 "Polar", which is not in the server list, so it shows as an invitation
  // to a server the player has not joined.
  snap.invites = std::make_shared<const ::vantor::voice::InviteList>(::vantor::voice::InviteList{
      {.id = 5, .server_id = 9, .server_name = "Polar", .tag = "PLR", .from = "Dee", .at = 0, .expires = 0}});

  auto relay = [](std::string id, std::string location, std::string country) {
    squadcomm::RelayInfo info;
    info.id = std::move(id);
    info.location = std::move(location);
    info.country = std::move(country);
    return info;
  };
  snap.relays = std::make_shared<const ::vantor::voice::RelayList>(
      ::vantor::voice::RelayList{relay("relay-se01", "se", "Sweden"), relay("relay-se02", "se", "Sweden"),
                                 relay("relay-no01", "no", "Norway"), relay("relay-de01", "de", "Germany")});
  // relay-de01 has no measured value, so the relay list shows one relay that has no ping.
  snap.pings = std::make_shared<const ::vantor::voice::PingMap>(::vantor::voice::PingMap{
      {"relay-se01", 18}, {"relay-se02", 19}, {"relay-no01", 27}, {"relay-de01", std::nullopt}});
  return snap;
}

void apply_voice_variant(VoicePageState& page, std::string_view variant) {
  // Set before the branches for every name. Only "voice_channel" clears it, and an unknown name
  // leaves the tab as it was.
  page.viewed_text = 9;
  if (variant == "voice_channel") {
    page.viewed_text.reset();
  } else if (variant == "voice_members") {
    page.tab = VoiceTab::Members;
  } else if (variant == "voice_relay") {
    page.tab = VoiceTab::Relay;
  } else if (variant == "voice_settings") {
    page.tab = VoiceTab::Settings;
  }
}

}  // namespace vantor::ui::voice

namespace vantor::ui {

void voice_preview_data(LauncherApp& app) {
  if (app.current_page != Page::TeamVoice) {
    return;
  }
  app.preview_voice = voice::voice_preview_sample();
  // With no variant the empty name matches no branch, so only the general text channel is
  // selected.
  voice::apply_voice_variant(app.voice_page, app.variant_name.value_or(""));
}

}  // namespace vantor::ui
