/*
 * Checks how one frame of voice state becomes what the game's panel sees. link_views turns each
 * server's link state into a status word, a whole-second retry countdown and a reason.
 * round_speaker_level snaps speaker levels to steps of 0.05. panel_view_from_snapshot combines a
 * VoiceSnapshot, the signed-in id and the current time into a PanelView. The view tests build one
 * full frame with full_snapshot, then change a single field per case and check only what that
 * change should affect.
 */
#include "voice/link_views.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "squadcomm/ipc_view.h"
#include "squadcomm/ptt_keys.h"
#include "voice/ptt_reach.h"

namespace vantor::voice {
namespace link_views_test {

namespace ls = squadcomm::link_state;
using namespace std::chrono_literals;

TEST(LinkViews, EveryStateHasItsWordRetryTimeAndReason) {
  // now is fixed once, so every retry deadline below is measured from the same instant that
  // link_views is given.
  const squadcomm::Instant now = std::chrono::steady_clock::now();
  const std::string banned = "You’re banned from this server’s voice and text.";
  struct Case {
    squadcomm::LinkState state;
    const char* status;
    std::uint64_t retry_in;
    std::string why;
  };
  // The retry rows pin the countdown. 1500 ms gives 2, while 1000 ms plus 999 µs gives 1, so it
  // rounds to the nearest second with halves up rather than always up. 300 ms and a deadline 5 s
  // in the past both give 1, so every retrying row shows at least 1. In these rows only Retrying
  // and Refused carry a reason.
  const Case cases[] = {
      {ls::Connecting{}, "connecting", 0, ""},
      {ls::Connected{}, "connected", 0, ""},
      {ls::Retrying{"timed out", now + 1500ms}, "retrying", 2, "timed out"},
      {ls::Retrying{"timed out", now + 1000ms}, "retrying", 1, "timed out"},
      {ls::Retrying{"timed out", now + 1000ms + 999us}, "retrying", 1, "timed out"},
      {ls::Retrying{"timed out", now + 300ms}, "retrying", 1, "timed out"},
      {ls::Retrying{"refused", now - 5s}, "retrying", 1, "refused"},
      {ls::Kicked{}, "kicked", 0, ""},
      {ls::Replaced{}, "replaced", 0, ""},
      {ls::Refused{banned}, "refused", 0, banned},
      {ls::Closed{}, "closed", 0, ""},
  };
  for (const Case& c : cases) {
    // One link under server id 7; its uid must pass through unchanged whatever the state.
    const std::map<std::int64_t, squadcomm::LinkStatus> links{{7, {.state = c.state, .uid = 42}}};
    const auto views = link_views(links, now);
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].first, 7);
    EXPECT_EQ(views[0].second.status, c.status);
    EXPECT_EQ(views[0].second.retry_in, c.retry_in) << c.status;
    EXPECT_EQ(views[0].second.why, c.why) << c.status;
    EXPECT_EQ(views[0].second.uid, 42);
  }
}

TEST(LinkViews, KeepTheServersOrderAndCopyPresenceAndUnread) {
  // An empty map gives an empty list.
  EXPECT_TRUE(link_views({}, std::chrono::steady_clock::now()).empty());
  squadcomm::LinkStatus with_people;
  with_people.presence[3] = {squadcomm::PresenceMember{}};
  with_people.unread[4] = 9;
  // Inserted as 9, 2, 5; std::map keeps its keys ascending, so the views must come out 2, 5, 9.
  const std::map<std::int64_t, squadcomm::LinkStatus> links{{9, {}}, {2, with_people}, {5, {}}};
  const auto views = link_views(links, std::chrono::steady_clock::now());
  ASSERT_EQ(views.size(), 3u);
  EXPECT_EQ(views[0].first, 2);
  EXPECT_EQ(views[1].first, 5);
  EXPECT_EQ(views[2].first, 9);
  EXPECT_EQ(views[0].second.presence, with_people.presence);
  EXPECT_EQ(views[0].second.unread, with_people.unread);
  // A server with a default LinkStatus keeps an empty presence map.
  EXPECT_TRUE(views[1].second.presence.empty());
}

TEST(RoundSpeakerLevel, ToTheNearestTwentiethHalvesAwayFromZero) {
  // Worked: 0.37 is 7.4 twentieths, which goes to 7, so 0.35. 0.375 is 7.5, which goes to 8, so
  // 0.4. 0.024 is 0.48, which goes to 0. 0.025 is 0.5, which goes to 1, so 0.05.
  const std::pair<float, float> cases[] = {{0.37f, 0.35f}, {0.375f, 0.4f}, {0.43f, 0.45f}, {0.42f, 0.4f},
                                           {0.0f, 0.0f},   {1.0f, 1.0f},   {0.024f, 0.0f}, {0.025f, 0.05f}};
  // EXPECT_FLOAT_EQ allows a few ulps, since values like 0.35 and 0.45 have no exact float.
  for (const auto& [level, want] : cases) EXPECT_FLOAT_EQ(round_speaker_level(level), want) << level;
}

// One frame's voice data with something in every field the panel's view carries.
VoiceSnapshot full_snapshot(squadcomm::Instant now) {
  VoiceSnapshot snap;
  snap.ready = true;
  snap.open = 11;
  snap.servers = std::make_shared<const ServerList>(ServerList{{.id = 11, .name = "Night Owls"}});
  snap.invites = std::make_shared<const InviteList>(InviteList{{.id = 3, .server_id = 12, .server_name = "Dawn"}});
  snap.details[11] = std::make_shared<const squadcomm::ServerDetails>(
      squadcomm::ServerDetails{.server = {.id = 11, .name = "Night Owls"}, .max_guests = 5});
  snap.details[12] = nullptr;  // a slot without loaded details carries nothing
  snap.threads[40] = std::make_shared<const squadcomm::ThreadView>(
      squadcomm::ThreadView{.messages = {{.id = 1, .channel_id = 40, .text = "gg"}}, .more = true});
  snap.relays = std::make_shared<const RelayList>(RelayList{{.id = "fra-1", .location = "fra"}});
  snap.pings = std::make_shared<const PingMap>(PingMap{{"fra-1", 23}, {"waw-1", std::nullopt}});
  snap.pinging = true;
  snap.busy = true;
  snap.note = "Invite accepted";
  snap.note_error = true;
  // The deadline is 1500 ms after the now the test passes in, so the view's countdown for server
  // 11 must be 2.
  snap.client.links[11] = {.state = ls::Retrying{"timed out", now + 1500ms}, .uid = 77};
  snap.client.voice = squadcomm::VoiceSession{11, 21};
  snap.client.mute = true;
  snap.client.deaf = true;
  snap.client.talking = true;
  snap.client.ptt_held = true;
  snap.client.mic_db = -31.5f;
  snap.client.mic_level = 0.4625f;
  snap.client.threshold_db = -40.0f;
  snap.client.gate_open = true;
  snap.client.loopback = true;
  snap.client.input_live = true;
  snap.client.problem = "no microphone";
  // The same four levels as the rounding test, so the view should hold 0.35, 0.4, 0.45 and 0.4.
  snap.client.speaking = {{5, 0.37f}, {6, 0.375f}, {7, 0.43f}, {8, 0.42f}};
  snap.settings.ptt_key = "MOUSE4";
  snap.settings.mute = true;
  snap.inputs = {"USB Mic"};
  snap.outputs = {"Speakers", "Headset"};
  // The X11 backend together with the key MOUSE4 is the pairing that raises the push-to-talk
  // warning below.
  snap.ptt_status = squadcomm::ptt_backend::X11{};
  snap.capturing = true;
  return snap;
}

TEST(PanelViewFromSnapshot, CarriesEveryFieldOfTheFrame) {
  const squadcomm::Instant now = std::chrono::steady_clock::now();
  const VoiceSnapshot snap = full_snapshot(now);
  // The signed-in id is passed apart from the snapshot; 42 is the id the view must report.
  const squadcomm::PanelView view = panel_view_from_snapshot(snap, 42, now);

  EXPECT_TRUE(view.ready);
  EXPECT_EQ(view.me, 42);
  EXPECT_EQ(view.servers, *snap.servers);
  EXPECT_EQ(view.invites, *snap.invites);
  EXPECT_EQ(view.open, 11);
  // details[12] is null in the frame, so only server 11 appears in the view.
  ASSERT_EQ(view.details.size(), 1u);
  EXPECT_EQ(view.details.at(11), *snap.details.at(11));
  ASSERT_EQ(view.threads.size(), 1u);
  EXPECT_EQ(view.threads.at(40), *snap.threads.at(40));
  EXPECT_EQ(view.relays, *snap.relays);
  // A relay whose ping is nullopt keeps its entry in the view, still nullopt.
  EXPECT_EQ(view.pings, (decltype(view.pings){{"fra-1", 23}, {"waw-1", std::nullopt}}));
  EXPECT_TRUE(view.pinging && view.busy && view.note_error);
  EXPECT_EQ(view.note, "Invite accepted");
  ASSERT_EQ(view.links.size(), 1u);
  // The link entry must equal what link_views gives on its own for the same links and the same
  // time.
  EXPECT_EQ(view.links.at(11), link_views(snap.client.links, now)[0].second);
  EXPECT_EQ(view.links.at(11).retry_in, 2u);
  EXPECT_EQ(view.voice, (squadcomm::VoiceSpot{.server = 11, .channel = 21}));
  EXPECT_TRUE(view.mute && view.deaf && view.talking && view.ptt_held);
  EXPECT_TRUE(view.gate_open && view.loopback && view.input_live);
  EXPECT_EQ(view.mic_db, -31.5f);
  EXPECT_EQ(view.mic_level, 0.4625f);  // only speaker levels are rounded
  EXPECT_EQ(view.threshold_db, -40.0f);
  EXPECT_EQ(view.problem, "no microphone");
  const std::vector<squadcomm::Speaker> speaking{
      {.uid = 5, .level = 0.35f}, {.uid = 6, .level = 0.4f}, {.uid = 7, .level = 0.45f}, {.uid = 8, .level = 0.4f}};
  EXPECT_EQ(view.speaking, speaking);
  EXPECT_EQ(view.settings, snap.settings);
  EXPECT_EQ(view.inputs, snap.inputs);
  EXPECT_EQ(view.outputs, snap.outputs);
  // The words must match the shared reach text for the stored key name as looked up by
  // find_ptt_key.
  EXPECT_EQ(view.ptt_words, push_to_talk_reach_text(snap.ptt_status, squadcomm::find_ptt_key("MOUSE4")).text);
  EXPECT_TRUE(view.ptt_warn);  // X11 without XInput 2 can't see the side button
  // The set-up offer belongs to a refused desktop shortcut, shown below, and not to X11.
  EXPECT_FALSE(view.ptt_setup);
  EXPECT_TRUE(view.capturing);

  // The same frame gives the same view, so the session sends nothing new.
  EXPECT_EQ(panel_view_from_snapshot(snap, 42, now), view);
}

TEST(PanelViewFromSnapshot, ReadinessListsAndKeyWords) {
  const squadcomm::Instant now = std::chrono::steady_clock::now();
  struct Case {
    const char* name;
    // edit changes the full frame before the view is built; check looks only at the fields its
    // case is about.
    std::function<void(VoiceSnapshot&)> edit;
    std::int64_t me;
    std::function<void(const squadcomm::PanelView&)> check;
  };
  // The signed-in id decides readiness together with the frame's flag: with me 0 the view is not
  // ready even though full_snapshot sets ready. A null server list gives nullopt, while a loaded
  // empty list gives an empty list, so the two stay apart.
  const Case cases[] = {
      {"nobody signed in is never ready", [](VoiceSnapshot&) {}, 0,
       [](const squadcomm::PanelView& v) {
         EXPECT_FALSE(v.ready);
         EXPECT_EQ(v.me, 0);
       }},
      {"signed in without a voice client", [](VoiceSnapshot& s) { s.ready = false; }, 42,
       [](const squadcomm::PanelView& v) {
         EXPECT_FALSE(v.ready);
         EXPECT_EQ(v.me, 42);
       }},
      {"no server list loaded yet", [](VoiceSnapshot& s) { s.servers = nullptr; }, 42,
       [](const squadcomm::PanelView& v) { EXPECT_EQ(v.servers, std::nullopt); }},
      {"a loaded empty server list", [](VoiceSnapshot& s) { s.servers = std::make_shared<const ServerList>(); }, 42,
       [](const squadcomm::PanelView& v) { EXPECT_EQ(v.servers, ServerList{}); }},
      {"no voice session, nothing open",
       [](VoiceSnapshot& s) {
         s.client.voice.reset();
         s.open.reset();
       },
       42,
       [](const squadcomm::PanelView& v) {
         EXPECT_EQ(v.voice, std::nullopt);
         EXPECT_EQ(v.open, std::nullopt);
       }},
      {"ESC stored means no key: the side-button warning goes", [](VoiceSnapshot& s) { s.settings.ptt_key = "ESC"; },
       42,
       [](const squadcomm::PanelView& v) {
         // ESC is treated as no key, so the reach text is the plain X11 one and nothing warns.
         EXPECT_EQ(v.ptt_words, "Works everywhere on this X11 desktop.");
         EXPECT_FALSE(v.ptt_warn);
       }},
      {"an unknown key name is no key", [](VoiceSnapshot& s) { s.settings.ptt_key = "NOPE"; }, 42,
       [](const squadcomm::PanelView& v) { EXPECT_FALSE(v.ptt_warn); }},
      {"a refused desktop shortcut offers the set-up",
       [](VoiceSnapshot& s) { s.ptt_status = squadcomm::ptt_backend::PortalRefused{"denied"}; }, 42,
       [](const squadcomm::PanelView& v) {
         // A refused portal both warns and offers the set-up.
         EXPECT_TRUE(v.ptt_warn);
         EXPECT_TRUE(v.ptt_setup);
       }},
      {"the shortcut being asked for is no quiet state",
       [](VoiceSnapshot& s) { s.ptt_status = squadcomm::ptt_backend::PortalAsking{}; }, 42,
       [](const squadcomm::PanelView& v) {
         // While the portal request is pending the panel still warns, but there is no set-up to
         // offer.
         EXPECT_TRUE(v.ptt_warn);
         EXPECT_FALSE(v.ptt_setup);
       }},
      {"a level that isn't a number stays one",
       [](VoiceSnapshot& s) {
         // NaN passes through rounding as NaN rather than becoming a number.
         s.client.speaking = {{9, std::numeric_limits<float>::quiet_NaN()}};
       },
       42,
       [](const squadcomm::PanelView& v) {
         ASSERT_EQ(v.speaking.size(), 1u);
         EXPECT_TRUE(std::isnan(v.speaking[0].level));
       }},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE tags every failure inside the case with its name.
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh full frame, so no edit leaks into the next case.
    VoiceSnapshot snap = full_snapshot(now);
    c.edit(snap);
    c.check(panel_view_from_snapshot(snap, c.me, now));
  }
}

TEST(PanelViewFromSnapshot, OfTheEmptyFrame) {
  // The frame used before any voice state exists, with no signed-in user and a default time point.
  const squadcomm::PanelView view = panel_view_from_snapshot(empty_voice_snapshot(), 0, {});
  EXPECT_FALSE(view.ready);
  EXPECT_EQ(view.servers, std::nullopt);
  EXPECT_TRUE(view.links.empty() && view.speaking.empty() && view.details.empty() && view.pings.empty());
  EXPECT_EQ(view.settings, squadcomm::Settings{});
  // In the empty frame the words read Starting… and nothing warns.
  EXPECT_EQ(view.ptt_words, "Starting…");
  EXPECT_FALSE(view.ptt_warn);
}

}  // namespace link_views_test
}  // namespace vantor::voice
