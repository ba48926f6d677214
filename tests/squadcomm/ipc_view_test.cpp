/*
 * Tests panel_view_to_json, which writes a whole PanelView as one JSON object, and
 * append_f32_json, which writes a float. The full text of an empty view pins every top-level key,
 * its order and its default form. A table of cases then fills a few fields each and looks for the
 * expected fragment, also checking that vantor::json::parse_strict accepts the text. Further tests
 * read the text back through an order-keeping JSON value to check how id-keyed maps are ordered.
 * Others check that equal views give equal text and that floats take their shortest round-trip
 * form.
 */
#include "squadcomm/ipc_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "base/json.h"
#include "squadcomm/print.h"

namespace squadcomm {
namespace ipc_view_test {

// The keys of the object at `pointer` of `text`, in the order they were written.
std::vector<std::string> keys_at(const std::string& text, const std::string& pointer) {
  // OrderedValue keeps members in written order, so the keys come back as the writer placed them,
  // not re-sorted. An empty pointer names the whole document, as in JSON Pointer.
  const auto doc = vantor::json::OrderedValue::parse(text);
  std::vector<std::string> keys;
  for (const auto& item : doc.at(vantor::json::OrderedValue::json_pointer(pointer)).items()) keys.push_back(item.key());
  return keys;
}

// Comparing the whole text fixes key order as well as values. Optional members such as servers,
// open and voice are null, lists are [] and maps {}. Floats keep a ".0", and settings carry their
// own non-zero defaults (threshold -45.0, volumes 100, ptt_release_ms 20).
TEST(PanelView, EmptyViewIsTheClosingLaunchersView) {
  EXPECT_EQ(panel_view_to_json(PanelView{}),
            R"({"ready":false,"me":0,"servers":null,"invites":[],"open":null,"details":{},"threads":{},)"
            R"("relays":[],"pings":{},"pinging":false,"busy":false,"note":"","note_error":false,"links":{},)"
            R"("voice":null,"mute":false,"deaf":false,"talking":false,"ptt_held":false,"mic_db":0.0,)"
            R"("mic_level":0.0,"threshold_db":0.0,"gate_open":false,"loopback":false,"input_live":false,)"
            R"("problem":"","speaking":[],"settings":{"input_device":"","output_device":"",)"
            R"("mode":"voice_activity","ptt_key":"","threshold_db":-45.0,"profile":"voice_isolation",)"
            R"("suppression":"strong","auto_gain":true,"auto_sensitivity":true,"echo_cancellation":false,)"
            R"("ptt_release_ms":20,"input_volume":100,"output_volume":100,"mute":false,"deaf":false,"people":{}},)"
            R"("inputs":[],"outputs":[],"ptt_words":"","ptt_warn":false,"ptt_setup":false,"capturing":false})");
}

// Each case fills only the fields it is about. Where order matters, its fragment takes in the
// neighbouring keys.
TEST(PanelView, WritesEachValueInItsForm) {
  struct Case {
    const char* name;
    std::function<void(PanelView&)> fill;
    std::string expected;  // a part of the text
  } cases[] = {
      {"server list",
       [](PanelView& v) {
         // Roles are written as lowercase words ("captain"), and a negative team_id stays signed.
         v.servers = std::vector<VoiceServer>{{.id = 3,
                                               .team_id = -4,
                                               .name = "Night Owls",
                                               .tag = "OWL",
                                               .relay = "fra-1",
                                               .location = "frankfurt",
                                               .country = "Germany",
                                               .url = "https://v.example/3",
                                               .banned = true,
                                               .relay_live = false,
                                               .role = VoiceRole::Captain}};
       },
       R"("servers":[{"id":3,"team_id":-4,"name":"Night Owls","tag":"OWL","relay":"fra-1",)"
       R"("location":"frankfurt","country":"Germany","url":"https://v.example/3","banned":true,)"
       R"("relay_live":false,"role":"captain"}])"},
      {"received invite, flat",
       [](PanelView& v) {
         // An empty `from` is still written as "", not left out.
         v.invites = {{.id = 1, .server_id = 2, .server_name = "S", .tag = "T", .from = "", .at = 5, .expires = 6}};
       },
       R"("invites":[{"id":1,"server_id":2,"server_name":"S","tag":"T","from":"","at":5,"expires":6}])"},
      {"details",
       [](PanelView& v) {
         // Unset server fields come out as 0, "" or false. The details map is keyed by server id,
         // written as the string key "8".
         ServerDetails d;
         d.server.id = 8;
         d.server.role = VoiceRole::Owner;
         d.channels = {{.id = 1, .name = "lobby", .kind = ChannelKind::Voice, .position = 0},
                       {.id = 2, .name = "chat", .kind = ChannelKind::Text, .position = -1}};
         d.members = {{.user_id = 9, .name = "ana", .role = VoiceRole::Guest, .banned = false}};
         d.bans = {{.user_id = 4, .name = "x", .by = "ana", .reason = "spam", .at = 10}};
         d.invites = {{.id = 6, .user_id = 5, .name = "bo", .from = "ana", .at = 1, .expires = 2}};
         d.max_guests = 10;
         d.max_channels = 20;
         v.details[8] = d;
       },
       R"("details":{"8":{"server":{"id":8,"team_id":0,"name":"","tag":"","relay":"","location":"",)"
       R"("country":"","url":"","banned":false,"relay_live":false,"role":"owner"},)"
       R"("channels":[{"id":1,"name":"lobby","kind":"voice","position":0},)"
       R"({"id":2,"name":"chat","kind":"text","position":-1}],)"
       R"("members":[{"user_id":9,"name":"ana","role":"guest","banned":false}],)"
       R"("bans":[{"user_id":4,"name":"x","by":"ana","reason":"spam","at":10}],)"
       R"("invites":[{"id":6,"user_id":5,"name":"bo","from":"ana","at":1,"expires":2}],)"
       R"("max_guests":10,"max_channels":20}})"},
      {"thread, a message with and one without a role",
       [](PanelView& v) {
         // The second message sets only id, channel_id, user_id and deleted. Its other fields come
         // out zero, empty or false, and its unset role as null; the "\n" inside the first text is
         // escaped.
         v.threads[40] = {.messages = {{.id = 1,
                                        .channel_id = 40,
                                        .user_id = 7,
                                        .name = "ana",
                                        .text = "gg\nwp",
                                        .at = 1700000000,
                                        .mine = true,
                                        .deleted = false,
                                        .role = VoiceRole::Member},
                                       {.id = 2, .channel_id = 40, .user_id = 8, .deleted = true}},
                          .more = true,
                          .loading = false,
                          .error = "No connection."};
       },
       R"("threads":{"40":{"messages":[{"id":1,"channel_id":40,"user_id":7,"name":"ana","text":"gg\nwp",)"
       R"("at":1700000000,"mine":true,"deleted":false,"role":"member"},)"
       R"({"id":2,"channel_id":40,"user_id":8,"name":"","text":"","at":0,"mine":false,"deleted":true,)"
       R"("role":null}],"more":true,"loading":false,"error":"No connection."}})"},
      {"relay",
       [](PanelView& v) {
         v.relays = {{.id = "fra-1",
                      .location = "frankfurt",
                      .country = "Germany",
                      .region = "EU",
                      .url = "https://fra",
                      .voice_url = "wss://fra/voice",
                      .ping = "wss://fra/ping"}};
       },
       R"("relays":[{"id":"fra-1","location":"frankfurt","country":"Germany","region":"EU",)"
       R"("url":"https://fra","voice_url":"wss://fra/voice","ping":"wss://fra/ping"}])"},
      {"pings by relay id in byte order, null without a time",
       [](PanelView& v) {
         // Relay-id keys are ordered by byte, so "B" (0x42) comes before "a" and "b". A ping
         // without a time is null, and 4294967295 is written in full.
         v.pings["b"] = 30;
         v.pings["B"] = std::nullopt;
         v.pings["a"] = 4294967295u;
       },
       R"("pings":{"B":null,"a":4294967295,"b":30})"},
      {"link",
       [](PanelView& v) {
         // The integer keys of presence and unread come out in numeric order, "3" before "12",
         // which byte order would reverse. The unset deaf and guest flags are written false.
         v.links[5] = {.status = "retrying",
                       .retry_in = 2,
                       .why = "relay down",
                       .uid = 77,
                       .presence = {{12, {{.uid = 77, .name = "me", .mute = true}}}, {3, {}}},
                       .unread = {{40, 2}, {-2, 4294967295u}}};
       },
       R"("links":{"5":{"status":"retrying","retry_in":2,"why":"relay down","uid":77,)"
       R"("presence":{"3":[],"12":[{"uid":77,"name":"me","mute":true,"deaf":false,"guest":false}]},)"
       R"("unread":{"-2":4294967295,"40":2}}})"},
      {"voice spot", [](PanelView& v) { v.voice = VoiceSpot{.server = 5, .channel = -6}; }, R"("voice":[5,-6])"},
      {"open server", [](PanelView& v) { v.open = -1; }, R"("open":-1)"},
      {"non-finite levels are null",
       [](PanelView& v) {
         // JSON has no infinity or NaN, so non-finite levels become null and the text stays valid.
         v.mic_db = -std::numeric_limits<float>::infinity();
         v.mic_level = std::nanf("");
         v.threshold_db = std::numeric_limits<float>::infinity();
       },
       R"("mic_db":null,"mic_level":null,"threshold_db":null)"},
      {"finite levels in their shortest form",
       [](PanelView& v) {
         // -45 keeps ".0" to read as a float, 1e-7 takes an exponent, and 0.35f prints as 0.35,
         // not as its longer exact decimal.
         v.mic_db = -45.0f;
         v.mic_level = 1e-7f;
         v.threshold_db = 0.35f;
       },
       R"("mic_db":-45.0,"mic_level":1e-7,"threshold_db":0.35)"},
      {"speakers as written, a non-finite level null",
       [](PanelView& v) {
         // Speakers are written as [uid, level] pairs in the order given, not sorted by uid.
         v.speaking = {{.uid = 9, .level = 0.4f}, {.uid = -1, .level = std::nanf("")}, {.uid = 3, .level = 0.37f}};
       },
       R"("speaking":[[9,0.4],[-1,null],[3,0.37]])"},
      {"escapes",
       [](PanelView& v) {
         v.note =
             "a\"b\\c\td\x01"
             "e\x1f\b\f\r\n\x7f\u00e9\u2019";
       },
       "\"note\":\"a\\\"b\\\\c\\td\\u0001e\\u001f\\b\\f\\r\\n\x7f\u00e9\u2019\""},
      {"device lists",
       [](PanelView& v) {
         // Device names are escaped like any other text, and an empty name is kept as "".
         v.inputs = {"Mic \"USB\"", ""};
       },
       R"("inputs":["Mic \"USB\"",""])"},
      {"settings with people and without a profile",
       [](PanelView& v) {
         // A reset profile is written as null. noise_suppression is missing from the empty view
         // but, once set, appears between ptt_release_ms and input_volume.
         v.settings.profile.reset();
         v.settings.noise_suppression = false;
         // Per-person settings are keyed by text ("12") and hold a volume and a muted flag.
         v.settings.people["12"] = {.volume = 150, .muted = true};
       },
       R"("profile":null,"suppression":"strong","auto_gain":true,"auto_sensitivity":true,)"
       R"("echo_cancellation":false,"ptt_release_ms":20,"noise_suppression":false,"input_volume":100,)"
       R"("output_volume":100,"mute":false,"deaf":false,"people":{"12":{"volume":150,"muted":true}}})"},
      {"push-to-talk texts and flags",
       [](PanelView& v) {
         v.ptt_words = "Works everywhere.";
         v.ptt_warn = true;
         // The fragment ends in "}", which shows that capturing is the view's last key.
         v.capturing = true;
       },
       R"("ptt_words":"Works everywhere.","ptt_warn":true,"ptt_setup":false,"capturing":true})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PanelView view;
    c.fill(view);
    const std::string text = panel_view_to_json(view);
    // On a miss, the whole text is printed so the fragment can be compared against it.
    EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    // Whatever the values, the text is one JSON value that the strict reader takes.
    EXPECT_TRUE(vantor::json::parse_strict(text).has_value()) << text;
  }
}

// Ids inserted as 10, 9, -1 must come out as -1, 9, 10; byte order would give "-1", "10", "9", so
// this catches keys sorted as text.
TEST(PanelView, IdKeyedMapsInNumericOrder) {
  PanelView view;
  for (const std::int64_t id : {10, 9, -1}) {
    view.details[id].server.id = id;
    view.threads[id] = {};
    // The same three ids go into each of the three maps, so all three must show the same order.
    view.links[id] = {.status = "connected"};
  }
  const std::string text = panel_view_to_json(view);
  const std::vector<std::string> order = {"-1", "9", "10"};
  EXPECT_EQ(keys_at(text, "/details"), order);
  EXPECT_EQ(keys_at(text, "/threads"), order);
  EXPECT_EQ(keys_at(text, "/links"), order);
  // Filling maps adds no top-level keys, so the count stays at the 34 listed in the empty view. A
  // new PanelView member needs this number raised.
  EXPECT_EQ(keys_at(text, "").size(), 34u);
}

// The writer is deterministic, so a copy gives the same text.
TEST(PanelView, SameViewSameText) {
  PanelView a;
  a.servers = std::vector<VoiceServer>{{.id = 1, .name = "x"}};
  a.speaking = {{.uid = 2, .level = 0.5f}};
  a.pings["fra"] = 12;
  PanelView b = a;
  EXPECT_EQ(panel_view_to_json(a), panel_view_to_json(b));
  b.speaking[0].level = 0.55f;
  // Because floats print in their shortest round-trip form, a level change of 0.5 to 0.55 shows in
  // the text.
  EXPECT_NE(panel_view_to_json(a), panel_view_to_json(b));
}

// Whole numbers keep ".0", even 16777216 (2^24), and -0.0 keeps its sign. Very small or large
// values use an exponent with no "+" and no leading zeros, as in 1e-7 and 3e38.
TEST(F32Json, ShortestTextThatReadsBack) {
  struct Case {
    float value;
    const char* expected;
  } cases[] = {{0.0f, "0.0"},   {-0.0f, "-0.0"}, {-45.0f, "-45.0"},   {0.35f, "0.35"},   {0.1f, "0.1"},
               {1e-7f, "1e-7"}, {3e38f, "3e38"}, {1000.0f, "1000.0"}, {-80.5f, "-80.5"}, {16777216.0f, "16777216.0"}};
  for (const auto& c : cases) {
    std::string text;
    append_f32_json(text, c.value);
    EXPECT_EQ(text, c.expected);
    // Reading back with strtof must give the same float. Because -0.0 == 0.0, the sign of zero is
    // checked only by the text comparison above.
    EXPECT_EQ(std::strtof(text.c_str(), nullptr), c.value) << text;
  }
}

}  // namespace ipc_view_test
}  // namespace squadcomm
