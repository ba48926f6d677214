/*
 * Checks the relay's wire formats. It covers the compact JSON text of each outgoing message and
 * the lenient parsing of incoming text into a `RelayIn` alternative, where a rejected text gives
 * no value. It also covers how presence lists are filtered, deduplicated, ordered and capped, and
 * the byte layout of client and relay audio frames. Each table runs its cases in one loop and tags
 * failures with the case name.
 */
#include "squadcomm/relay_messages.h"

#include <gtest/gtest.h>

#include "squadcomm/relay_print.h"

namespace squadcomm {
namespace relay_messages_test {

// The expected text is compared byte for byte, so key order and the absence of spaces are part of
// the format. The text id 9007199254740993 is one above 2^53 and has no exact double, so it only
// matches if the integer is written without passing through a floating-point value.
TEST(EncodeRelayMessage, WritesTheCompactTextOfEachMessage) {
  struct Case {
    const char* name;
    RelayOut message;
    const char* text;
  } cases[] = {
      {"join", relay_out::Join{.channel = 42}, R"({"t":"join","channel":42})"},
      {"leave", relay_out::Leave{}, R"({"t":"leave"})"},
      {"state", relay_out::State{.mute = true, .deaf = false}, R"({"t":"state","mute":true,"deaf":false})"},
      {"text", relay_out::Text{.channel = 3, .id = 9007199254740993},
       R"({"t":"text","channel":3,"id":9007199254740993})"},
      {"kick", relay_out::Kick{.uid = 5}, R"({"t":"kick","uid":5})"},
      {"move", relay_out::Move{.uid = 7, .channel = -1}, R"({"t":"move","uid":7,"channel":-1})"},
      {"moved", relay_out::Moved{}, R"({"t":"moved"})"},
  };
  // Streaming the case name into the assertion identifies which row failed.
  for (const auto& c : cases) {
    EXPECT_EQ(encode_relay_message(c.message), c.text) << c.name;
  }
}

// Lenient reading: a channel given as "12" or "+8" is read as a number, and a whole float id such
// as 3.0 is accepted, while 3.5 leaves the id at 0. An "error" text field makes an Error whether
// the tag is missing or not text, and a non-text error becomes "error". The tag "error" without
// that field is Unknown. Line feeds are dropped from errors, errors are clipped to 64 bytes and
// unknown tags to 32. One trailing line feed is accepted, but a second value, an array, a bare
// string or non-JSON rejects the text.
TEST(ParseRelayMessage, ReadsEachMessageLeniently) {
  struct Case {
    const char* name;
    std::string text;
    // No value here means the whole text was refused, which differs from an Unknown alternative.
    std::optional<RelayIn> expected;
  } cases[] = {
      {"hello", R"({"t":"hello","uid":12,"server":4})", relay_in::Hello{.uid = 12, .server = 4}},
      {"hello without fields", R"({"t":"hello"})", relay_in::Hello{}},
      {"text from texts and whole floats", R"({"t":"text","channel":"12","id":3.0,"uid":5})",
       relay_in::Text{.channel = 12, .id = 3, .uid = 5}},
      {"text with a fraction", R"({"t":"text","channel":1,"id":3.5,"uid":5})",
       relay_in::Text{.channel = 1, .id = 0, .uid = 5}},
      {"kicked", R"({"t":"kicked"})", relay_in::Kicked{}},
      {"replaced", R"({"t":"replaced"})", relay_in::Replaced{}},
      {"reconnect", R"({"t":"reconnect"})", relay_in::Reconnect{}},
      {"moved_to", R"({"t":"moved_to","channel":"+8"})", relay_in::MovedTo{.channel = 8}},
      {"error", R"({"t":"error","error":"this voice server is full"})",
       relay_in::Error{.text = "this voice server is full"}},
      {"error without a tag", R"({"error":"kicked"})", relay_in::Error{.text = "kicked"}},
      {"error that is no text", R"({"error":42})", relay_in::Error{.text = "error"}},
      {"error tag without error", R"({"t":"error"})", relay_in::Unknown{.tag = "error"}},
      {"error loses its line feed", "{\"error\":\"token\\nexpired\"}", relay_in::Error{.text = "tokenexpired"}},
      {"error clipped to 64", R"({"error":")" + std::string(70, 'e') + R"("})",
       relay_in::Error{.text = std::string(64, 'e')}},
      {"empty object", "{}", relay_in::Unknown{}},
      {"empty tag", R"({"t":""})", relay_in::Unknown{}},
      {"tag that is no text", R"({"t":5,"error":"x"})", relay_in::Error{.text = "x"}},
      {"unknown tag clipped to 32", R"({"t":")" + std::string(40, 'q') + R"("})",
       relay_in::Unknown{.tag = std::string(32, 'q')}},
      {"line feed after the object", "{\"t\":\"kicked\"}\n", relay_in::Kicked{}},
      {"a second value after it", R"({"t":"kicked"}{})", std::nullopt},
      {"an array", R"([{"t":"kicked"}])", std::nullopt},
      {"a string", R"("kicked")", std::nullopt},
      {"no JSON", "kicked", std::nullopt},
  };
  // Equality compares both the held alternative and its fields; failures print through the
  // `PrintTo` overloads in relay_print.h.
  for (const auto& c : cases) {
    EXPECT_EQ(parse_relay_message(c.text), c.expected) << c.name;
  }
}

// Channel keys are trimmed, so " 7 " reads as 7, while "x7", "" and a key too large for 64 bits
// are dropped. "-2" survives with an empty list. The "8" entry is dropped because its value is an
// object, not an array. Within channel 7, the repeated uid 3 is kept once and uid 0 and the string
// "junk" are dropped. Members come out in uid order (2 before 3), and `"deaf":1` is not a boolean,
// so al's deaf stays false.
TEST(ParseRelayMessage, ReadsPresenceByChannel) {
  const auto parsed = parse_relay_message(R"({"t":"presence","channels":{
      " 7 ":[{"uid":3,"name":"Bo","mute":true},{"uid":3,"name":"Bo","mute":true},{"uid":0,"name":"Nobody"},
             {"uid":2,"name":"al","deaf":1,"guest":true},"junk"],
      "x7":[{"uid":9,"name":"Skipped"}],
      "-2":[],
      "":[{"uid":9}],
      "99999999999999999999":[{"uid":9}],
      "8":{"uid":9}}})");
  ASSERT_TRUE(parsed);
  // `std::get` throws if the parse produced any other alternative, which fails the test.
  const auto& presence = std::get<relay_in::Presence>(*parsed);
  const std::map<std::int64_t, std::vector<PresenceMember>> expected{
      {7,
       {PresenceMember{.uid = 2, .name = "al", .guest = true}, PresenceMember{.uid = 3, .name = "Bo", .mute = true}}},
      {-2, {}},
  };
  EXPECT_EQ(presence.channels, expected);

  // A `channels` value that is not an object, or no `channels` at all, still gives a Presence with
  // no channels rather than a rejected message.
  EXPECT_EQ(parse_relay_message(R"({"t":"presence","channels":[1]})"), RelayIn(relay_in::Presence{}));
  EXPECT_EQ(parse_relay_message(R"({"t":"presence"})"), RelayIn(relay_in::Presence{}));
}

// 250 members are offered to one channel, and the list is cut to `kMaxPresencePerChannel`.
TEST(ParseRelayMessage, CapsAChannelAt200Members) {
  std::string members;
  for (int uid = 1; uid <= 250; ++uid) {
    // A comma is placed before every member but the first, so the array text stays valid JSON.
    members += (uid > 1 ? "," : "") + std::string(R"({"uid":)") + std::to_string(uid) + "}";
  }
  const auto parsed = parse_relay_message(R"({"t":"presence","channels":{"1":[)" + members + "]}}");
  ASSERT_TRUE(parsed);
  // `at(1)` throws if channel 1 was dropped altogether, failing the test instead of reading a
  // missing entry.
  EXPECT_EQ(std::get<relay_in::Presence>(*parsed).channels.at(1).size(), kMaxPresencePerChannel);
}

// Client frame layout: type byte 1, then the 16-bit sequence little-endian (0x1234 becomes 0x34,
// 0x12), then the Opus bytes unchanged.
TEST(AudioFrames, ClientFrameCarriesTypeSequenceAndPacket) {
  const std::vector<std::uint8_t> opus{0xAA, 0xBB};
  EXPECT_EQ(encode_audio_frame(0x1234, opus), (std::vector<std::uint8_t>{1, 0x34, 0x12, 0xAA, 0xBB}));
}

TEST(AudioFrames, RelayFrameIsUsedOnlyWhenItFits) {
  // Builds a relay frame: byte 0 is the type, bytes 1 to 4 the speaker as 32-bit little-endian,
  // and bytes 5 and 6 the sequence little-endian (0x02, 0x01 reads as 0x0102). The 0x55 filler
  // after these 7 header bytes is the Opus payload. A size of 8 therefore carries 1 Opus byte and
  // 1282 carries 1275.
  auto frame = [](std::size_t size, std::uint8_t type, std::uint32_t speaker) {
    std::vector<std::uint8_t> out(size, 0x55);
    out[0] = type;
    for (int i = 0; i < 4; ++i) {
      out[1 + i] = static_cast<std::uint8_t>(speaker >> (8 * i));
    }
    out[5] = 0x02;
    out[6] = 0x01;
    return out;
  };
  constexpr std::int64_t kOwnUid = 77;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::optional<std::size_t> opus_size;  // none: dropped
  } cases[] = {
      {"smallest", frame(8, 1, 5), 1},
      {"largest", frame(1282, 1, 5), 1275},
      {"too short", frame(7, 1, 5), std::nullopt},
      {"too long", frame(1283, 1, 5), std::nullopt},
      {"other type", frame(20, 2, 5), std::nullopt},
      {"speaker 0", frame(20, 1, 0), std::nullopt},
      {"own voice", frame(20, 1, kOwnUid), std::nullopt},
  };
  for (const auto& c : cases) {
    // A frame is kept only if it has type 1, a total size from 8 to 1282, a nonzero speaker, and a
    // speaker other than the reader's own uid.
    const auto read = read_relay_audio_frame(c.bytes, kOwnUid);
    // ASSERT ends the case before `*c.opus_size` is read when only one side has a value.
    ASSERT_EQ(read.has_value(), c.opus_size.has_value()) << c.name;
    if (read) {
      EXPECT_EQ(read->speaker, 5u) << c.name;
      EXPECT_EQ(read->sequence, 0x0102) << c.name;
      EXPECT_EQ(read->opus.size(), *c.opus_size) << c.name;
    }
  }
}

}  // namespace relay_messages_test
}  // namespace squadcomm
