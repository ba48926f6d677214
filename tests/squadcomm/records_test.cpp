/*
 * Tests the voice package's record helpers against parsed JSON answers: text clipping, integer
 * reading, and the parsers for servers, server details, message pages, relays, voice tokens,
 * presence lists, invites and bans, plus slug and channel-name cleaning. Each parser drops
 * malformed elements, cleans and caps its fields, sorts, and then drops a duplicate only when it
 * sits next to the entry it repeats. The column helper pulls one member from every element so that
 * order checks stay short.
 */
#include "squadcomm/records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fields.h"
#include "records_json.h"
#include "squadcomm/print.h"

namespace squadcomm {
namespace records_test {

using vantor::json::Value;

Value parse(const std::string& text) {
  return Value::parse(text);
}

template <class T, class Field>
auto column(const std::vector<T>& list, Field field) {
  // decay_t strips the reference from list.front().*field, so the vector holds values. decltype
  // does not evaluate its operand, so an empty list is fine.
  std::vector<std::decay_t<decltype(list.front().*field)>> out;
  for (const auto& item : list) out.push_back(item.*field);
  return out;
}

using Ids = std::vector<std::int64_t>;

TEST(ClipText, DropsControlsThenCutsThenTrims) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t max;
    std::string expected;
  } cases[] = {
      {"controls do not count",
       "a\nb\tc\x7F"
       "d\u0085e",
       4, "abcd"},
      {"cut before trimming", "  ab cd", 5, "ab"},
      {"blanks at the cut are trimmed", "abc   def", 5, "abc"},
      {"code points, not bytes", "ééééé", 3, "ééé"},
      {"no-break spaces trimmed", "\u00A0x\u3000", 10, "x"},
      {"malformed UTF-8", "a\xFF", 5, "a\uFFFD"},
      {"zero", "abc", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clip_text(c.text, c.max), c.expected);
  }
}

TEST(JsonI64Field, ReadsIntegersWholeFloatsAndDecimalTexts) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    const char* json;
    std::int64_t expected;
  } cases[] = {
      {R"({"v":12})", 12},
      {R"({"v":-12})", -12},
      {R"({"v":18446744073709551615})", kMax},
      {R"({"v":3.0})", 3},
      {R"({"v":3.5})", 0},
      {R"({"v":-0.5})", 0},
      {R"({"v":1e300})", kMax},
      {R"({"v":-1e300})", kMin},
      {R"({"v":" +42 "})", 42},
      {R"({"v":"-7"})", -7},
      {R"({"v":"4 2"})", 0},
      {R"({"v":"+"})", 0},
      {R"({"v":""})", 0},
      {R"({"v":"9223372036854775808"})", 0},
      {R"({"v":true})", 0},
      {R"({"v":null})", 0},
      {R"({"v":[1]})", 0},
      {R"({"w":1})", 0},
      {R"([1])", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(json_i64_field(parse(c.json), "v"), c.expected);
  }
}

TEST(ParseServers, KeepsValidElementsOnlyUpToTheCapThenSortsAndDedups) {
  // Non-object elements and unusable ids are dropped; the id text " +12 " is read as 12.
  const auto servers = parse_servers(parse(R"({"servers":[5,"x",{"id":" +12 "},{"id":0},{"id":-3},{"id":3.7}]})"));
  ASSERT_EQ(column(servers, &VoiceServer::id), (Ids{12, 3}));
  EXPECT_EQ(servers[0], (VoiceServer{.id = 12}));

  Value many = {{"servers", Value::array()}};
  // Names run from "s999" down to "s850", so after keeping the first 100 and sorting by name, id
  // 100 ("s900") comes first and id 1 ("s999") last.
  for (int i = 1; i <= 150; ++i) many["servers"].push_back({{"id", i}, {"name", "s" + std::to_string(1000 - i)}});
  const auto capped = parse_servers(many);
  ASSERT_EQ(capped.size(), 100u);
  EXPECT_EQ(capped.front().id, 100);  // the first 100 in answer order, then sorted by name
  EXPECT_EQ(capped.back().id, 1);

  const auto sorted = parse_servers(parse(R"({"servers":[
      {"id":1,"name":"Alpha","role":"guest"}, {"id":2,"name":"zulu"}, {"id":3,"name":"Beta"},
      {"id":4,"name":"beta"}, {"id":5,"name":"ÉCLAIR"}, {"id":3,"name":"beta"}, {"id":6,"name":"Bravo","role":"guest"},
      {"id":7,"name":"éclat"}]})"));
  // Guests last; the "beta" ties keep answer order, so the two id 3 are no neighbours and both
  // stay; "ÉCLAIR" lower-cased sorts beside "éclat", after "zulu" byte by byte.
  EXPECT_EQ(column(sorted, &VoiceServer::id), (Ids{3, 4, 3, 2, 5, 7, 1, 6}));
  const auto neighbours =
      parse_servers(parse(R"({"servers":[{"id":3,"name":"B"},{"id":3,"name":"b"},{"id":2,"name":"a"}]})"));
  // "B" and "b" tie, keep answer order and sit side by side with the same id, so the first one,
  // "B", stays.
  EXPECT_EQ(column(neighbours, &VoiceServer::id), (Ids{2, 3}));
  EXPECT_EQ(neighbours[1].name, "B");
}

TEST(ParseServerDetails, ReadsEachListByItsRule) {
  const auto d = parse_server_details(parse(R"({
      "server":{"id":9,"name":"  Team \u0007One  ","tag":"TAGTOOLONG","relay":" EU_West-1 ","role":"Owner",
                "banned":true,"relay_live":1,"url":" https://x ","team_id":"4"},
      "channels":[{"id":5,"position":2},{"id":9,"position":1,"kind":"Text"},{"id":3,"position":1,"kind":"text"},7],
      "members":[{"user_id":1,"name":"zed","role":"guest"},{"user_id":2,"name":"Amy"},{"user_id":3,"name":"bob","role":"owner"},
                 {"user_id":4,"name":"Cid","role":"captain"},{"user_id":2,"name":"amy"},{"user_id":0,"name":"x"}],
      "invites":[{"id":1,"user_id":-4},{"id":0}],
      "limits":{"guests":"10","channels":12.9}})"));

  // The name loses its control character and surrounding blanks, the tag is cut to 8 characters,
  // the relay is slug-cleaned, "Owner" is stored as Member, and the text "4" gives team 4.
  EXPECT_EQ(d.server, (VoiceServer{.id = 9,
                                   .team_id = 4,
                                   .name = "Team One",
                                   .tag = "TAGTOOLO",
                                   .relay = "euwest-1",
                                   .url = "https://x",
                                   .banned = true,
                                   .role = VoiceRole::Member}));
  // Channels sort by position and then by id; the non-object 7 is dropped.
  EXPECT_EQ(column(d.channels, &VoiceChannel::id), (Ids{3, 9, 5}));
  // Only the kind "text" gives Text; "Text" and a missing kind both give Voice.
  EXPECT_EQ(column(d.channels, &VoiceChannel::kind),
            (std::vector{ChannelKind::Text, ChannelKind::Voice, ChannelKind::Voice}));
  // By rank, then lower-cased name; user 2 twice in a row keeps the first.
  EXPECT_EQ(column(d.members, &VoiceMember::user_id), (Ids{3, 4, 2, 1}));
  EXPECT_EQ(d.members[2].name, "Amy");
  // An invite with id 0 is dropped; a negative user_id is kept.
  EXPECT_EQ(d.invites, (std::vector<SentInvite>{{.id = 1, .user_id = -4}}));
  EXPECT_EQ(d.max_guests, 10);
  // The text "10" reads as 10, and 12.9 as 12.
  EXPECT_EQ(d.max_channels, 12);
  EXPECT_TRUE(d.bans.empty());

  // A server that is not an object, or a null answer, gives empty details.
  EXPECT_EQ(parse_server_details(parse(R"({"server":[]})")), ServerDetails{});
  EXPECT_EQ(parse_server_details(parse("null")), ServerDetails{});
}

TEST(ParseMessagePage, SortsNewestFirstAndAppliesTheTextRule) {
  const std::string long_text(600, 'x');
  const auto page = parse_message_page(parse(R"({"more":true,"messages":[
      {"id":7,"text":"  a\r\nb\u0000  ","user":{"id":3,"name":"Kim","role":"captain"},"at":100,"mine":true},
      {"id":9,"text":"gone","deleted":true,"user":{"id":3,"role":5}},
      {"id":8,"text":")" + long_text + R"( "},
      {"id":9,"text":"again"},{"id":0,"text":"no id"},"junk"]})"));
  EXPECT_TRUE(page.more);
  // Sorted by id, newest first; id 0 and "junk" are dropped, and of the two id 9, the first (the
  // deleted one) stays.
  ASSERT_EQ(column(page.messages, &VoiceMessage::id), (Ids{9, 8, 7}));
  // A deleted message keeps its id and user_id but loses its text.
  EXPECT_EQ(page.messages[0], (VoiceMessage{.id = 9, .user_id = 3, .deleted = true}));
  // The text is cut to 500 characters.
  EXPECT_EQ(page.messages[1].text, long_text.substr(0, 500));
  // With no user object, the user_id is 0 and there is no role.
  EXPECT_EQ(page.messages[1].user_id, 0);
  EXPECT_EQ(page.messages[1].role, std::nullopt);
  EXPECT_EQ(
      page.messages[2],
      (VoiceMessage{
          .id = 7, .user_id = 3, .name = "Kim", .text = "a\nb", .at = 100, .mine = true, .role = VoiceRole::Captain}));
  EXPECT_EQ(parse_message_page(parse("[]")), MessagePage{});
}

TEST(ParseRelays, ChecksTheProbeAddressAndOrdersByCountryThenId) {
  const std::string answer = R"({"relays":[
      {"id":" EU_West ","location":"fra","url":"wss://fra.example//","region":"EUROPE-WEST"},
      {"id":"b","country":"Germany","url":"wss://b","ping":"wss://b/p"},
      {"id":"a","country":"Germany","url":"wss://a"},
      {"id":"b","country":"Germany","url":"wss://b2"},
      {"id":"z","country":"Austria","url":"wss://z"},
      {"id":"z","country":"Zambia","url":"wss://z2"},
      {"id":"_!","url":"wss://x"},
      {"id":"local","url":"ws://127.0.0.1:9000"},
      {"id":"bad","url":"https://x"}]})";
  const auto relays = parse_relays(parse(answer), PlainLoopback::Refused);
  // Sorted by country and then id: Austria "z", "FRA" for euwest, Germany "a" and "b", then Zambia
  // "z"; "_!" is dropped (its slug is empty), as are the plain ws loopback relay and the https
  // relay.
  EXPECT_EQ(column(relays, &RelayInfo::id), (std::vector<std::string>{"z", "euwest", "a", "b", "z"}));
  // With no country given, the location in upper case is used; the region is cut to 8 characters,
  // trailing slashes leave the url, and the ping defaults to url + "/ping".
  EXPECT_EQ(relays[1], (RelayInfo{.id = "euwest",
                                  .location = "fra",
                                  .country = "FRA",
                                  .region = "EUROPE-W",
                                  .url = "wss://fra.example",
                                  .ping = "wss://fra.example/ping"}));
  EXPECT_EQ(relays[3].ping, "wss://b/p");  // the first "b" stays, its neighbour goes

  const auto with_loopback = parse_relays(parse(answer), PlainLoopback::Allowed);
  EXPECT_EQ(with_loopback.size(), relays.size() + 1);
  // A relays value that is an object, not an array, gives no relays.
  EXPECT_TRUE(parse_relays(parse(R"({"relays":{}})"), PlainLoopback::Allowed).empty());
}

TEST(ParseVoiceToken, NeedsATokenOfAtMost4096BytesAndAnAddress) {
  struct Case {
    const char* name;
    Value answer;
    std::optional<VoiceToken> expected;
  } cases[] = {
      {"whole",
       {{"token", " t0k "}, {"url", " wss://r/v "}, {"expires", 99}, {"relay", "EU-1"}},
       VoiceToken{.token = "t0k", .url = "wss://r/v", .expires = 99, .relay = "eu-1"}},
      {"4096 bytes",
       {{"token", std::string(4096, 'a')}, {"url", "wss://r"}},
       VoiceToken{.token = std::string(4096, 'a'), .url = "wss://r"}},
      {"4097 bytes", {{"token", std::string(4097, 'a')}, {"url", "wss://r"}}, std::nullopt},
      {"blank token", {{"token", " \u00A0 "}, {"url", "wss://r"}}, std::nullopt},
      {"no url", {{"token", "t"}}, std::nullopt},
      {"empty url", {{"token", "t"}, {"url", ""}}, std::nullopt},
      {"null", nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_voice_token(c.answer), c.expected);
  }
}

TEST(ParsePresenceList, TakesWholeUidsOnlyAndSortsByLowerCasedName) {
  // uid 3.0 counts as whole and the text "9" is accepted; 3.5, 0 and the array element are
  // dropped.
  const auto members = parse_presence_list(parse(R"([{"uid":3.0,"name":"b","mute":true},{"uid":3,"name":"B"},
      {"uid":3.5,"name":"a"},{"uid":0,"name":"a"},[1],{"uid":"9","name":"İa","guest":true},{"uid":2,"name":"b"},
      {"uid":8,"name":"a\nb","deaf":1}])"),
                                           200);
  EXPECT_EQ(column(members, &PresenceMember::uid), (Ids{8, 2, 3, 9}));
  // The newline is removed from the name; a deaf value of 1 is not boolean true, so deaf stays
  // false.
  EXPECT_EQ(members[0].name, "ab");
  EXPECT_FALSE(members[0].deaf);
  EXPECT_TRUE(members[2].mute) << "the first of the two uid 3 stays";
  // The second argument caps the list: three entries with a cap of 2 give 2.
  EXPECT_EQ(parse_presence_list(parse(R"([{"uid":1},{"uid":2},{"uid":3}])"), 2).size(), 2u);
  // Compared by lower-cased name, so "a" precedes "B" whatever the uids.
  EXPECT_TRUE(compare_presence_members({.uid = 9, .name = "a"}, {.uid = 1, .name = "B"}));
}

TEST(ParseInvitesAndBans, KeepAnswerOrder) {
  const auto invites = parse_received_invites(parse(R"({"invites":[
      {"id":4,"server":{"id":2,"name":"S","tag":"T"},"from":"Ann","at":1,"expires":2},{"id":5},{"id":3,"server":{"id":1}}]})"));
  // Invite 5, which has no server, is dropped; the rest keep answer order.
  EXPECT_EQ(invites,
            (std::vector<VoiceInvite>{
                {.id = 4, .server_id = 2, .server_name = "S", .tag = "T", .from = "Ann", .at = 1, .expires = 2},
                {.id = 3, .server_id = 1}}));
  Value bans = {{"bans", Value::array()}};
  for (int i = 600; i >= 1; --i) bans["bans"].push_back({{"user_id", i}, {"reason", std::string(300, 'r')}});
  const auto read = parse_bans(bans);
  // 600 bans give 500, the first in answer order, each reason cut to 200 characters.
  ASSERT_EQ(read.size(), 500u);
  EXPECT_EQ(read.front().user_id, 600);
  EXPECT_EQ(read.front().reason.size(), 200u);
}

TEST(CleanSlugAndChannelNames, KeepOnlyWhatTheyAllow) {
  // Upper case is lowered; letters, digits and '-' are kept; '_', spaces and "é" are dropped; the
  // result is capped at 32.
  EXPECT_EQ(clean_slug(" EU_West-1 é "), "euwest-1");
  EXPECT_EQ(clean_slug(std::string(40, 'A')), std::string(32, 'a'));
  struct Case {
    const char* name;
    const char* text;
    ChannelKind kind;
    std::optional<std::string> expected;
  } cases[] = {
      {"text words", "  Raid   Night\u00A0Ops ", ChannelKind::Text, "raid-night-ops"},
      {"voice words", "  Raid   Night ", ChannelKind::Voice, "Raid Night"},
      {"full lower case", "İSTANBUL", ChannelKind::Text, "i\u0307stanbul"},
      {"blank", " \t ", ChannelKind::Voice, std::nullopt},
      {"32 characters", "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN", ChannelKind::Voice,
       "abcdefghijklmnopqrstuvwxyzABCDEF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(normalize_channel_name(c.text, c.kind), c.expected);
  }
}

}  // namespace records_test
}  // namespace squadcomm
