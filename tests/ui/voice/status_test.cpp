// The voice page's status line and the RELAY tab's rows, from snapshots built case by case.
#include "ui/voice/status.h"

#include <gtest/gtest.h>

#include <functional>

#include "ui/voice/voice_sample.h"

namespace vantor::ui::voice {
namespace status_test {

using namespace std::chrono_literals;
using namespace testing;
namespace link_state = squadcomm::link_state;

// A fixed instant 1000 hours past the clock's epoch, so retry deadlines can sit on either side of
// it; kNow - 3s is still after the epoch.
const squadcomm::Instant kNow = squadcomm::Instant{} + 1000h;

// Switches the snapshot to push-to-talk with the given key name. The cases pass an empty name, a
// known name and an unknown one to cover the three ways the key part of the line reads.
void push_to_talk(VoiceSnapshot& s, std::string key) {
  s.settings.mode = squadcomm::TalkMode::PushToTalk;
  s.settings.ptt_key = std::move(key);
}

// Each case starts from a fresh sample_snapshot: server "Nordic Wolves", channel lobby, and a
// Connected link for kServer. It applies its setup, then checks both the text and the tone of
// voice_status_line at kNow. The talk-mode part always comes after the last " · ", except while
// reconnecting or connecting, when the line drops it.
TEST(VoiceStatusLine, TellsWhereTheSessionStandsAndHowThePlayerTalks) {
  // The session the cases join: the sample's server and its lobby voice channel.
  const squadcomm::VoiceSession lobby{kServer, kLobby};
  const struct {
    const char* name;
    std::function<void(VoiceSnapshot&)> setup;
    std::string text;
    Tone tone;
  } cases[] = {
      {"not in voice, voice activity", [](auto&) {}, "Not in a voice channel \u00b7 voice activity", Tone::Muted},
      {"not in voice, push to talk without a key", [](auto& s) { push_to_talk(s, ""); },
       "Not in a voice channel \u00b7 push to talk: no key set", Tone::Muted},
      {"push to talk names the key's label", [](auto& s) { push_to_talk(s, "LSHIFT"); },
       "Not in a voice channel \u00b7 push to talk: LEFT SHIFT", Tone::Muted},
      {"an unknown key name has an empty label", [](auto& s) { push_to_talk(s, "NOPE"); },
       "Not in a voice channel \u00b7 push to talk: ", Tone::Muted},
      {"connected", [&](auto& s) { s.client.voice = lobby; }, "In lobby \u00b7 Nordic Wolves \u00b7 voice activity",
       Tone::Ok},
      {"connected and talking",
       [&](auto& s) {
         s.client.voice = lobby;
         s.client.talking = true;
       },
       "In lobby \u00b7 Nordic Wolves \u00b7 talking \u00b7 voice activity", Tone::Ok},
      {"muted beats talking",
       [&](auto& s) {
         s.client.voice = lobby;
         // Mute and talking are both set, and only "muted" appears, with the tone moving from Ok
         // to Warn.
         s.client.mute = s.client.talking = true;
       },
       "In lobby \u00b7 Nordic Wolves \u00b7 muted \u00b7 voice activity", Tone::Warn},
      {"muted and deafened shows deafened only",
       [&](auto& s) {
         s.client.voice = lobby;
         // Deaf is set together with mute, yet the line names only "deafened".
         s.client.mute = s.client.deaf = true;
       },
       "In lobby \u00b7 Nordic Wolves \u00b7 deafened \u00b7 voice activity", Tone::Warn},
      {"a server missing from the list leaves its name empty",
       [&](auto& s) {
         s.client.voice = lobby;
         // An empty list drops kServer while its details stay. The channel name still reads
         // "lobby", but the server name becomes empty, which leaves two spaces between the
         // separators.
         s.servers = std::make_shared<const vantor::voice::ServerList>();
       },
       "In lobby \u00b7  \u00b7 voice activity", Tone::Ok},
      {"a channel missing from the details",
       [&](auto& s) {
         // Channel 999 is not among the sample's channels, so the line falls back to the generic
         // wording while still naming the server.
         s.client.voice = squadcomm::VoiceSession{kServer, 999};
       },
       "In a voice channel \u00b7 Nordic Wolves \u00b7 voice activity", Tone::Ok},
      {"retrying 1.2 s away shows 2 s",
       [&](auto& s) {
         s.client.voice = lobby;
         // The deadline is 1200 ms after kNow, and the line shows 2 s: the remaining time is
         // rounded up to whole seconds. The reason is shown in parentheses.
         s.client.links[kServer].state = link_state::Retrying{"timed out", kNow + 1200ms};
       },
       "Reconnecting to lobby in 2 s (timed out)", Tone::Warn},
      {"a retry already due shows 1 s",
       [&](auto& s) {
         s.client.voice = lobby;
         // A deadline already 3 s past still reads 1 s, never 0 or a negative count.
         s.client.links[kServer].state = link_state::Retrying{"refused", kNow - 3s};
       },
       "Reconnecting to lobby in 1 s (refused)", Tone::Warn},
      {"connecting",
       [&](auto& s) {
         s.client.voice = lobby;
         // Connecting and Kicked read the same way, with the Accent tone.
         s.client.links[kServer].state = link_state::Connecting{};
       },
       "Connecting to lobby\u2026", Tone::Accent},
      {"kicked reads as connecting",
       [&](auto& s) {
         s.client.voice = lobby;
         s.client.links[kServer].state = link_state::Kicked{};
       },
       "Connecting to lobby\u2026", Tone::Accent},
      {"no link at all",
       [&](auto& s) {
         s.client.voice = lobby;
         // With no link entry for the session's server, the line reads as connecting. The sample's
         // Connected link is what lets the plain "In lobby" cases show.
         s.client.links.clear();
       },
       "Connecting to lobby\u2026", Tone::Accent},
  };
  // Each case builds its own snapshot, so one setup never leaks into the next. SCOPED_TRACE names
  // the failing case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VoiceSnapshot snap = testing::sample_snapshot();
    c.setup(snap);
    const VoiceStatusLine line = voice_status_line(snap, kNow);
    EXPECT_EQ(line.text, c.text);
    EXPECT_EQ(line.tone, c.tone);
  }
}

// Every relay gets the same location and country, so the row test can expect "Sweden" on every
// row.
squadcomm::RelayInfo relay(std::string id) {
  squadcomm::RelayInfo r;
  r.id = std::move(id);
  r.location = "se";
  r.country = "Sweden";
  return r;
}

// Relays keep the order of `ids`. An id missing from `pings` is unmeasured, while a nullopt entry
// was measured and gave no answer. `pinging` says whether a probe is running.
VoiceSnapshot with_relays(std::vector<std::string> ids, vantor::voice::PingMap pings, bool pinging = false) {
  VoiceSnapshot snap = vantor::voice::empty_voice_snapshot();
  vantor::voice::RelayList list;
  for (auto& id : ids) list.push_back(relay(std::move(id)));
  snap.relays = std::make_shared<const vantor::voice::RelayList>(std::move(list));
  snap.pings = std::make_shared<const vantor::voice::PingMap>(std::move(pings));
  snap.pinging = pinging;
  return snap;
}

// The pings straddle the tone switches: 39 is Ok, 40 and 89 are Accent, and 90 is Warn. "e" has no
// answer, which is Danger. "f" has no entry and no probe is running, so it shows a dash in Muted.
TEST(RelayRows, LatencyTextsAndTonesAtTheirBounds) {
  const VoiceSnapshot snap =
      with_relays({"a", "b", "c", "d", "e", "f"}, {{"a", 39}, {"b", 40}, {"c", 89}, {"d", 90}, {"e", std::nullopt}});
  // "c" is passed as the open server's relay, so only row c should carry this_server.
  const std::vector<RelayRow> rows = relay_rows(snap, "c");
  // The rows follow the relay list one to one, so `want` can be indexed by the row's position.
  ASSERT_EQ(rows.size(), 6u);
  const struct {
    const char* ping;
    Tone tone;
  } want[] = {{"39 MS", Tone::Ok},   {"40 MS", Tone::Accent},     {"89 MS", Tone::Accent},
              {"90 MS", Tone::Warn}, {"NO ANSWER", Tone::Danger}, {"\u2014", Tone::Muted}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].id);
    EXPECT_EQ(rows[i].ping, want[i].ping);
    EXPECT_EQ(rows[i].tone, want[i].tone);
    EXPECT_EQ(rows[i].this_server, rows[i].id == "c");
    // Row "a" is the closest because its 39 ms is the lowest answer.
    EXPECT_EQ(rows[i].closest, rows[i].id == "a");
    EXPECT_EQ(rows[i].country, "Sweden");
  }
}

// Relays with equal pings of 25 mark only the earlier one. A relay without an answer is never the
// closest, and when nothing answered, no row is.
TEST(RelayRows, ClosestIsTheFirstOfTheFastestAndNeverOneWithoutAnswer) {
  const struct {
    const char* name;
    VoiceSnapshot snap;
    std::vector<bool> closest;
  } cases[] = {
      {"a tie marks the first", with_relays({"a", "b", "c"}, {{"a", 30}, {"b", 25}, {"c", 25}}), {false, true, false}},
      {"no answer is never the closest", with_relays({"a", "b"}, {{"a", std::nullopt}, {"b", 80}}), {false, true}},
      {"nothing measured", with_relays({"a", "b"}, {{"a", std::nullopt}}), {false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<bool> got;
    // An empty id matches no relay, so this_server plays no part here.
    for (const RelayRow& row : relay_rows(c.snap, "")) got.push_back(row.closest);
    EXPECT_EQ(got, c.closest);
  }
}

TEST(RelayRows, UnmeasuredRelaysShowMeasuringWhileAProbeRuns) {
  // `pinging` is true and "a" has no ping entry, so the row shows the measuring text in Muted, and
  // this_server is still set.
  const std::vector<RelayRow> rows = relay_rows(with_relays({"a"}, {}, true), "a");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].ping, "MEASURING\u2026");
  EXPECT_EQ(rows[0].tone, Tone::Muted);
  EXPECT_TRUE(rows[0].this_server);
}

}  // namespace status_test
}  // namespace vantor::ui::voice
