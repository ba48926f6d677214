// The voice bar's status and buttons, the choice of the voice channel panel's channel and the
// panel's rows.
#include "ui/voice/voice_bar.h"

#include <gtest/gtest.h>

#include "ui/headless_gui.h"
#include "ui/kit/page_bar.h"
#include "ui/voice/members_model.h"
#include "ui/voice/voice_sample.h"

namespace vantor::ui::voice {
namespace voice_bar_test {

using namespace std::chrono_literals;
using namespace testing;
using Does = BarButtonModel::Does;
namespace link_state = squadcomm::link_state;

// The same fixed instant as the status tests, far enough from the epoch to subtract seconds.
const squadcomm::Instant kNow = squadcomm::Instant{} + 1000h;

// Collects the button labels in order so a whole bar can be compared in one check.
std::vector<std::string> labels(const VoiceBarModel& bar) {
  std::vector<std::string> out;
  for (const auto& b : bar.buttons) out.push_back(b.label);
  return out;
}

// seconds_until rounds the remaining time up to whole seconds with a floor of 1. So 1000 ms gives
// 1, 1001 ms gives 2, and 0 ms or any past deadline gives 1.
TEST(SecondsUntil, RoundsUpAndNeverShowsLessThanOne) {
  const struct {
    std::chrono::milliseconds left;
    std::int64_t seconds;
  } cases[] = {{1200ms, 2}, {1000ms, 1}, {1001ms, 2}, {999ms, 1}, {0ms, 1}, {-10ms, 1}, {-5000ms, 1}, {30000ms, 30}};
  for (const auto& c : cases) {
    EXPECT_EQ(seconds_until(kNow + c.left, kNow), c.seconds) << c.left.count();
  }
}

// From the sample snapshot, without a session the last button is JOIN plus the first voice
// channel's name (lobby, position 0) with look 0 on the Channels tab, and BACK TO PLAY with look 1
// otherwise. In voice, MUTE and DEAFEN flip to UNMUTE and UNDEAFEN, and LEAVE VOICE ends the row.
// RETRY NOW leads the row when a link can be retried.
TEST(VoiceBar, ButtonsFollowTheSessionTheLinksAndTheTab) {
  const squadcomm::VoiceSession in_lobby{kServer, kLobby};
  const struct {
    const char* name;
    std::function<void(vantor::voice::VoiceSnapshot&)> setup;
    VoiceTab tab;
    std::vector<std::string> labels;
    std::uint8_t last_look;
    // The server whose link RETRY NOW would retry; nullopt when the bar has no such button.
    std::optional<std::int64_t> retry;
  } cases[] = {
      {"no session on the channels tab joins the first voice channel",
       [](auto&) {},
       VoiceTab::Channels,
       {"MUTE", "DEAFEN", "JOIN LOBBY"},
       0,
       std::nullopt},
      {"no session on the members tab",
       [](auto&) {},
       VoiceTab::Members,
       {"MUTE", "DEAFEN", "BACK TO PLAY"},
       1,
       std::nullopt},
      {"muted and deafened in voice",
       [&](auto& s) {
         s.client.voice = in_lobby;
         s.client.mute = s.client.deaf = true;
       },
       VoiceTab::Channels,
       {"UNMUTE", "UNDEAFEN", "LEAVE VOICE"},
       1,
       std::nullopt},
      {"no server open",
       [](auto& s) { s.open.reset(); },
       VoiceTab::Channels,
       {"MUTE", "DEAFEN", "BACK TO PLAY"},
       1,
       std::nullopt},
      {"open server without a voice channel",
       [](auto& s) {
         // A copy is modified so the shared sample details stay intact. With the voice channels
         // removed there is nothing to join, so the bar falls back to BACK TO PLAY.
         auto d = std::make_shared<squadcomm::ServerDetails>(*s.details.at(kServer));
         std::erase_if(d->channels, [](const auto& c) { return c.kind == squadcomm::ChannelKind::Voice; });
         s.details[kServer] = d;
       },
       VoiceTab::Channels,
       {"MUTE", "DEAFEN", "BACK TO PLAY"},
       1,
       std::nullopt},
      {"the session's server closed while the open one is connected: its link is retried",
       [](auto& s) {
         // The session is on server 8, which is not in the list, and its link is Closed while
         // kServer's stays Connected. The retry targets 8, the session's server, not the open one.
         s.client.voice = squadcomm::VoiceSession{8, 80};
         s.client.links[8].state = link_state::Closed{};
       },
       VoiceTab::Channels,
       {"RETRY NOW", "MUTE", "DEAFEN", "LEAVE VOICE"},
       1,
       8},
      {"the open server refused",
       [](auto& s) { s.client.links[kServer].state = link_state::Refused{"No."}; },
       VoiceTab::Members,
       {"RETRY NOW", "MUTE", "DEAFEN", "BACK TO PLAY"},
       1,
       kServer},
      {"the open server replaced",
       [](auto& s) { s.client.links[kServer].state = link_state::Replaced{}; },
       VoiceTab::Channels,
       {"RETRY NOW", "MUTE", "DEAFEN", "JOIN LOBBY"},
       0,
       kServer},
      {"a kicked link is not retried",
       [](auto& s) { s.client.links[kServer].state = link_state::Kicked{}; },
       VoiceTab::Channels,
       {"MUTE", "DEAFEN", "JOIN LOBBY"},
       0,
       std::nullopt},
      {"a connecting link is not retried",
       [](auto& s) { s.client.links[kServer].state = link_state::Connecting{}; },
       VoiceTab::Channels,
       {"MUTE", "DEAFEN", "JOIN LOBBY"},
       0,
       std::nullopt},
  };
  // Each case gets a fresh sample. The test checks the labels, the last button's look and the
  // retry target.
  for (const auto& c : cases) {
    auto snap = sample_snapshot();
    c.setup(snap);
    const VoiceBarModel bar = build_voice_bar(snap, "status", Tone::Muted, c.tab, kNow);
    EXPECT_EQ(labels(bar), c.labels) << c.name;
    EXPECT_EQ(bar.buttons.back().look, c.last_look) << c.name;
    EXPECT_EQ(bar.retry_server, c.retry) << c.name;
  }
}

// Without a session, a Retrying link on the open server replaces the given status with
// "Reconnecting in N s (reason)" in orange. In voice, the given status line stays. A note
// overrides both, in light grey, or in the error colour when note_error is set.
TEST(VoiceBar, StatusCountsDownARetryAndANoteReplacesIt) {
  const struct {
    const char* name;
    std::function<void(vantor::voice::VoiceSnapshot&)> setup;
    std::string status;
    Rgb colour;
  } cases[] = {
      {"the status line in its tone", [](auto&) {}, "Not in a voice channel", palette::kLightGrey},
      {"retrying 1.2 s away",
       [](auto& s) {
         s.client.links[kServer].state = link_state::Retrying{"timed out", kNow + 1200ms};
       },
       "Reconnecting in 2 s (timed out)", palette::kOrange},
      {"retry already due",
       [](auto& s) {
         s.client.links[kServer].state = link_state::Retrying{"refused", kNow - 10ms};
       },
       "Reconnecting in 1 s (refused)", palette::kOrange},
      {"retrying while in voice keeps the status line",
       [](auto& s) {
         s.client.voice = squadcomm::VoiceSession{kServer, kLobby};
         s.client.links[kServer].state = link_state::Retrying{"timed out", kNow + 1200ms};
       },
       "Not in a voice channel", palette::kLightGrey},
      {"a note replaces it in secondary",
       [](auto& s) {
         s.client.links[kServer].state = link_state::Retrying{"timed out", kNow + 1200ms};
         // The note wins even over a pending retry countdown.
         s.note = "Ban lifted";
       },
       "Ban lifted", palette::kLightGrey},
      {"an error note in danger",
       [](auto& s) {
         s.note = "The voice service didn\u2019t answer.";
         s.note_error = true;
       },
       "The voice service didn\u2019t answer.", palette::kError},
  };
  for (const auto& c : cases) {
    auto snap = sample_snapshot();
    c.setup(snap);
    const VoiceBarModel bar = build_voice_bar(snap, "Not in a voice channel", Tone::Muted, VoiceTab::Channels, kNow);
    EXPECT_EQ(bar.status, c.status) << c.name;
    EXPECT_EQ(opaque(bar.colour), opaque(c.colour)) << c.name;
  }
  // Without a retry or a note, the bar's colour comes straight from the tone passed in.
  const struct {
    Tone tone;
    Rgb colour;
  } tones[] = {{Tone::Accent, palette::kAccent},
               {Tone::Warn, palette::kOrange},
               {Tone::Danger, palette::kError},
               {Tone::Ok, palette::kGreen},
               {Tone::Muted, palette::kLightGrey}};
  for (const auto& t : tones) {
    const VoiceBarModel bar = build_voice_bar(sample_snapshot(), "x", t.tone, VoiceTab::Channels, kNow);
    // The tone is cast to int only to label a failing case.
    EXPECT_EQ(opaque(bar.colour), opaque(t.colour)) << static_cast<int>(t.tone);
  }
}

// Long words beside RETRY NOW and three more buttons: laid out whole in rows within the status's
// room, where one row cut the note at "…Open the server a…".
TEST(VoiceBar, ALongStatusBesideRetryNowIsLaidOutWhole) {
  const struct {
    const char* name;
    squadcomm::LinkState link;
    std::string note;
    std::string status;
  } cases[] = {
      {"taken over by another session", link_state::Replaced{},
       "Team voice on this server moved to another session (the game, say). Open the server again to take it back.",
       "Team voice on this server moved to another session (the game, say). Open the server again to take it back."},
      {"a relay's own refusal",
       link_state::Retrying{"the relay refused: Voice is closed for maintenance until noon, back at 12:00 UTC",
                            kNow + 4200ms},
       "", "Reconnecting in 5 s (the relay refused: Voice is closed for maintenance until noon, back at 12:00 UTC)"},
  };
  // One headless frame source serves every case, since layout needs the window painter's fonts.
  ui::testing::HeadlessGui gui;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto snap = sample_snapshot();
    // Replaced, or Retrying 4.2 s away (shown as 5 s), both put RETRY NOW among the four buttons.
    snap.client.links[kServer].state = c.link;
    snap.note = c.note;
    const VoiceBarModel bar = build_voice_bar(snap, "Not in a voice channel", Tone::Muted, VoiceTab::Channels, kNow);
    ASSERT_EQ(labels(bar), (std::vector<std::string>{"RETRY NOW", "MUTE", "DEAFEN", "JOIN LOBBY"}));
    ASSERT_EQ(bar.status, c.status);
    std::vector<BarButton> entries;
    // Label and look are copied into the entries layout_action_bar measures, giving the status its
    // remaining room.
    for (const BarButtonModel& button : bar.buttons) entries.push_back({button.label, button.look});
    gui.frame([&] {
      const Fonts& fonts = *window_painter().fonts;
      const float room = layout_action_bar(entries, button_width).status_width;
      // First checks that a single elided row at size 13 really cuts this text, so the wrapped
      // layout below is actually exercised.
      ASSERT_TRUE(layout_text_elided(fonts, bar.status, 13, Family::Regular, 0, 0, room).elided) << "one row is short";
      // The wrapped status must keep the whole text, take at least two rows, fit the bar's height,
      // and keep every row within the room.
      const Galley status = layout_bar_status(fonts, bar.status, opaque(bar.colour), room);
      EXPECT_FALSE(status.elided);
      EXPECT_GE(status.rows.size(), 2u);
      EXPECT_LE(status.size.y, 96 - 16) << "within the bar";
      for (const Galley::Row& row : status.rows) EXPECT_LE(row.width, room);
    });
  }
}

// Without a live engine, every button index returns false, queues no request, and leaves the
// viewed text channel and the selected voice channel as they were.
TEST(VoiceBar, WithoutAnEngineClicksChangeNothing) {
  const auto snap = sample_snapshot();
  const VoiceBarModel bar = build_voice_bar(snap, "x", Tone::Muted, VoiceTab::Channels, kNow);
  for (std::size_t i = 0; i < bar.buttons.size(); ++i) {
    VoicePageState state;
    state.viewed_text = kGeneral;
    Requests preview;
    // `.live` is left unset here.
    EXPECT_FALSE(apply_bar_click(bar, i, {.page = state, .snap = snap, .requests = preview})) << i;
    EXPECT_TRUE(preview.empty()) << i;
    EXPECT_EQ(state.viewed_text, kGeneral) << i;
    EXPECT_FALSE(state.selected_voice) << i;
  }
}

// choose_panel_channel tries the selected channel if the details list it. Next comes the session's
// channel when the session is on this server, even one the list lacks (55). Then the first text
// channel as ViewText, and finally a Hint with id 0.
TEST(PanelChannel, SelectionThenSessionThenFirstTextChannelThenHint) {
  using Kind = PanelChoice::Kind;
  const struct {
    const char* name;
    std::optional<std::int64_t> selected;
    std::optional<squadcomm::VoiceSession> voice;
    bool has_text;
    PanelChoice choice;
  } cases[] = {
      {"selected voice channel", kDuo, squadcomm::VoiceSession{kServer, kLobby}, true, {Kind::Show, kDuo}},
      {"selected channel gone, in voice here",
       99,
       squadcomm::VoiceSession{kServer, kLobby},
       true,
       {Kind::Show, kLobby}},
      {"in voice here even in a channel the list lacks",
       std::nullopt,
       squadcomm::VoiceSession{kServer, 55},
       true,
       {Kind::Show, 55}},
      {"in voice elsewhere: the first text channel",
       std::nullopt,
       squadcomm::VoiceSession{8, kLobby},
       true,
       {Kind::ViewText, kGeneral}},
      {"nothing chosen, no text channel", std::nullopt, std::nullopt, false, {Kind::Hint, 0}},
  };
  for (const auto& c : cases) {
    auto snap = sample_snapshot();
    snap.client.voice = c.voice;
    squadcomm::ServerDetails details = *snap.details.at(kServer);
    // Removing general leaves only voice channels, so with nothing selected and no session the
    // choice is the hint.
    if (!c.has_text) std::erase_if(details.channels, [](const auto& ch) { return ch.id == kGeneral; });
    EXPECT_EQ(choose_panel_channel(snap, kServer, details, c.selected), c.choice) << c.name;
  }
}

// The panel for lobby lists its presence in order. Uid 200 is talking at level 0.5, keeps `mute`
// from presence, and takes volume 150 and `muted` from the settings keyed by the uid's string.
TEST(ChannelPanel, RowsShowTalkingMarksTheirOwnSettingsAndTheFirstNine) {
  auto snap = sample_snapshot();
  snap.client.voice = squadcomm::VoiceSession{kServer, kLobby};
  snap.client.speaking = {{200, 0.5f}};
  snap.settings.people["200"] = squadcomm::Person{.volume = 150, .muted = true};
  snap.settings.people[std::to_string(kMe)] = squadcomm::Person{.volume = 50};
  const auto& details = *snap.details.at(kServer);

  const ChannelPanelModel lobby = build_channel_panel(snap, kServer, details, kLobby);
  EXPECT_EQ(lobby.heading, "lobby");
  EXPECT_FALSE(lobby.join);  // the player is in this very channel
  ASSERT_EQ(lobby.people.size(), 2u);
  EXPECT_TRUE(lobby.people[0].me);
  // The player's own row is not marked talking, since `speaking` holds only uid 200.
  EXPECT_FALSE(lobby.people[0].talking);
  EXPECT_EQ(
      lobby.people[1],
      (PanelPerson{
          .uid = 200, .name = "Ana", .talking = true, .level = 0.5f, .mute = true, .volume = 150, .muted = true}));

  // Duo has no presence entry, yet the link's presence is known, so the panel reports it known and
  // empty, and offers join.
  const ChannelPanelModel duo = build_channel_panel(snap, kServer, details, kDuo);
  EXPECT_TRUE(duo.join);
  EXPECT_TRUE(duo.people_known);
  EXPECT_TRUE(duo.people.empty());

  auto crowded = snap;
  // Ten people in duo are cut to kPanelRows, and "p9" last shows the rows keep presence order.
  auto& people = crowded.client.links[kServer].presence[kDuo];
  for (int i = 1; i <= 10; ++i) people.push_back({.uid = 300 + i, .name = "p" + std::to_string(i)});
  const ChannelPanelModel full = build_channel_panel(crowded, kServer, details, kDuo);
  ASSERT_EQ(full.people.size(), kPanelRows);
  EXPECT_EQ(full.people.back().name, "p9");

  EXPECT_EQ(build_channel_panel(snap, kServer, details, 55).heading, "");  // left the list

  // No link, or one that connects, waits to reconnect or was ended (a kick): who is in the
  // channel isn't known, and the panel says nothing of it.
  auto unlinked = snap;
  unlinked.client.links.clear();
  auto unsure = snap;
  unsure.client.links[kServer].presence_known = false;
  // Both a missing link and presence_known false hide who is in lobby.
  for (const auto& s : {unlinked, unsure}) {
    const ChannelPanelModel unknown = build_channel_panel(s, kServer, details, kLobby);
    EXPECT_FALSE(unknown.people_known);
    EXPECT_TRUE(unknown.people.empty());
  }
}

// Only the Owner and Captain roles manage a server.
TEST(Manages, OwnersAndCaptainsOnly) {
  EXPECT_TRUE(manages(squadcomm::VoiceRole::Owner));
  EXPECT_TRUE(manages(squadcomm::VoiceRole::Captain));
  EXPECT_FALSE(manages(squadcomm::VoiceRole::Member));
  EXPECT_FALSE(manages(squadcomm::VoiceRole::Guest));
}

// open_server and open_details give null once the open id is missing from the server list.
TEST(OpenServer, OnlyAListedServerIsOpen) {
  auto snap = sample_snapshot();
  ASSERT_NE(open_server(snap), nullptr);
  EXPECT_NE(open_details(snap), nullptr);
  snap.open = 99;  // the list reloads without it
  EXPECT_EQ(open_server(snap), nullptr);
  EXPECT_EQ(open_details(snap), nullptr);
  snap.open = kServer;
  // The details for kServer remain, but without the list the server does not count as open.
  snap.servers.reset();
  EXPECT_EQ(open_server(snap), nullptr);
}

}  // namespace voice_bar_test
}  // namespace vantor::ui::voice
