#pragma once

// What a relay link and its relay say to each other: JSON text messages for control, tagged by
// "t", and binary frames that carry one Opus packet each (or, for the latency probe, one byte).
//
// The writer gives the exact compact text the relay expects. The reader is lenient in the way a
// peer's messages must be read: fields of the wrong kind read as 0 or empty, texts are cleaned
// and capped, and only a text that is no JSON object at all gives nothing.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "squadcomm/records.h"

namespace squadcomm {

// Control messages from the client to the relay; the variant's index is the message's tag.
namespace relay_out {
struct Join {  // into a voice channel of the link's server
  std::int64_t channel = 0;
  bool operator==(const Join&) const = default;
};
struct Leave {  // out of voice
  bool operator==(const Leave&) const = default;
};
struct State {  // the player's mute and deafen flags
  bool mute = false;
  bool deaf = false;
  bool operator==(const State&) const = default;
};
struct Text {  // the player posted message `id` in a text channel (after the service stored it)
  std::int64_t channel = 0;
  std::int64_t id = 0;
  bool operator==(const Text&) const = default;
};
struct Kick {  // asks the relay to take a member out of voice
  std::int64_t uid = 0;
  bool operator==(const Kick&) const = default;
};
struct Move {  // asks the relay to move a member to a voice channel
  std::int64_t uid = 0;
  std::int64_t channel = 0;
  bool operator==(const Move&) const = default;
};
struct Moved {  // the server now uses another relay
  bool operator==(const Moved&) const = default;
};
}  // namespace relay_out

using RelayOut = std::variant<relay_out::Join, relay_out::Leave, relay_out::State, relay_out::Text, relay_out::Kick,
                              relay_out::Move, relay_out::Moved>;

// Control messages from the relay, in the order of their numbers.
namespace relay_in {
struct Hello {
  std::int64_t uid = 0;
  std::int64_t server = 0;
  bool operator==(const Hello&) const = default;
};
struct Presence {
  // Each voice channel's members, ordered by lower-cased name, then uid, without repeated uids.
  std::map<std::int64_t, std::vector<PresenceMember>> channels;
  bool operator==(const Presence&) const = default;
};
struct Text {
  std::int64_t channel = 0;
  std::int64_t id = 0;
  std::int64_t uid = 0;
  bool operator==(const Text&) const = default;
};
struct Kicked {
  bool operator==(const Kicked&) const = default;
};
struct MovedTo {
  std::int64_t channel = 0;
  bool operator==(const MovedTo&) const = default;
};
struct Reconnect {
  bool operator==(const Reconnect&) const = default;
};
struct Replaced {
  bool operator==(const Replaced&) const = default;
};
struct Error {
  std::string text;  // at most 64 characters
  bool operator==(const Error&) const = default;
};
struct Unknown {
  std::string tag;  // at most 32 characters; empty when the message had none
  bool operator==(const Unknown&) const = default;
};
}  // namespace relay_in

using RelayIn = std::variant<relay_in::Hello, relay_in::Presence, relay_in::Text, relay_in::Kicked, relay_in::MovedTo,
                             relay_in::Reconnect, relay_in::Replaced, relay_in::Error, relay_in::Unknown>;

inline constexpr std::size_t kMaxPresencePerChannel = 200;

// The compact JSON text, keys in a fixed order: {"t":"state","mute":true,"deaf":false}.
[[nodiscard]] std::string encode_relay_message(const RelayOut& message);

// Nothing when the text is not exactly one JSON object (white space may follow it).
[[nodiscard]] std::optional<RelayIn> parse_relay_message(std::string_view text);

// ---- Binary frames ---------------------------------------------------------------------------

inline constexpr std::uint8_t kAudioFrameType = 1;
inline constexpr std::size_t kMaxOpusBytes = 1275;
// A relay frame: type, speaker id (u32), sequence (u16), then 1 to 1275 Opus bytes.
inline constexpr std::size_t kRelayFrameHeader = 7;
inline constexpr std::size_t kMinRelayFrame = kRelayFrameHeader + 1;
inline constexpr std::size_t kMaxRelayFrame = kRelayFrameHeader + kMaxOpusBytes;

// The client's audio frame: type 1, the sequence (u16, little-endian), the Opus packet.
[[nodiscard]] std::vector<std::uint8_t> encode_audio_frame(std::uint16_t sequence, std::span<const std::uint8_t> opus);

struct RelayAudioFrame {
  std::uint32_t speaker = 0;
  std::uint16_t sequence = 0;
  std::span<const std::uint8_t> opus;  // points into the frame it was read from
};

// A relay's audio frame, or nothing when it is not one to play: a length outside 8 to 1282
// bytes, a type other than 1, speaker 0, or the player's own uid as the speaker.
[[nodiscard]] std::optional<RelayAudioFrame> read_relay_audio_frame(std::span<const std::uint8_t> frame,
                                                                    std::int64_t own_uid);

}  // namespace squadcomm
