/*
 * Converts relay messages between typed values and their wire forms: JSON objects for control
 * messages and small little-endian binary frames for audio. encode_relay_message writes each
 * outgoing variant as one object whose "t" field names its kind. parse_relay_message dispatches on
 * "t" and maps unexpected input to Unknown or Error, returning nothing only when the text is not a
 * JSON object. Outgoing audio frames carry a type byte, a 16-bit sequence and the opus bytes.
 * Incoming frames also carry a 32-bit speaker, and frames from speaker zero or from the own uid
 * are dropped.
 */
#include "squadcomm/relay_messages.h"

#include <charconv>
#include <type_traits>

#include "base/json.h"
#include "base/utf8.h"
#include "fields.h"
#include "object_writer.h"
#include "records_json.h"

namespace squadcomm {
namespace json = vantor::json;

namespace {

// These are the limits passed to clip_text for an unrecognised tag and for a server error text.
constexpr std::size_t kMaxTagChars = 32;
constexpr std::size_t kMaxErrorChars = 64;

// A decimal i64 with one optional sign, after trimming; nothing for anything else.
std::optional<std::int64_t> read_channel_key(std::string_view key) {
  key = vantor::trim_unicode_space(key);
  // At most one sign is removed, so "--5" leaves "-5" and fails the digit check. For example, "
  // -12 " is trimmed to "-12" and read as -12.
  const bool negative = key.starts_with('-');
  if (key.starts_with('+') || negative) {
    key.remove_prefix(1);
  }
  if (key.empty()) {
    return std::nullopt;
  }
  for (const char c : key) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
  }
  // Parsed with its sign so that the smallest i64 fits.
  const std::string digits = (negative ? "-" : "") + std::string(key);
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // A value outside i64, such as 9223372036854775808, makes from_chars report an error and yields
  // nothing.
  if (ec != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return value;
}

relay_in::Presence read_presence(const json::Value& message) {
  relay_in::Presence out;
  const auto channels = message.find("channels");
  if (channels == message.end() || !channels->is_object()) {
    return out;
  }
  // Keys that are not integers and values that are not arrays are skipped. Keys such as "5" and
  // "+5" name the same channel, so the one iterated later replaces the other.
  for (const auto& [key, members] : channels->items()) {
    const auto channel = read_channel_key(key);
    if (!channel || !members.is_array()) {
      continue;
    }
    out.channels[*channel] = parse_presence_list(members, kMaxPresencePerChannel);
  }
  return out;
}

relay_in::Error read_error(const json::Value& message) {
  // Callers reach this only after checking that "error" exists. A non-string value becomes the
  // fixed text "error".
  const auto& value = message.at("error");
  return relay_in::Error{value.is_string() ? clip_text(value.get_ref<const std::string&>(), kMaxErrorChars) : "error"};
}

}  // namespace

std::string encode_relay_message(const RelayOut& message) {
  std::string out;
  out.reserve(128);
  ObjectWriter w(out);
  std::visit(
      [&w](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        // Any variant type not named here reaches the static_assert, so adding an alternative
        // without a branch fails to compile.
        if constexpr (std::is_same_v<T, relay_out::Join>) {
          w.str("t", "join");
          w.i64("channel", m.channel);
        } else if constexpr (std::is_same_v<T, relay_out::Leave>) {
          w.str("t", "leave");
        } else if constexpr (std::is_same_v<T, relay_out::State>) {
          w.str("t", "state");
          w.boolean("mute", m.mute);
          w.boolean("deaf", m.deaf);
        } else if constexpr (std::is_same_v<T, relay_out::Text>) {
          w.str("t", "text");
          w.i64("channel", m.channel);
          w.i64("id", m.id);
        } else if constexpr (std::is_same_v<T, relay_out::Kick>) {
          w.str("t", "kick");
          w.i64("uid", m.uid);
        } else if constexpr (std::is_same_v<T, relay_out::Move>) {
          w.str("t", "move");
          w.i64("uid", m.uid);
          w.i64("channel", m.channel);
        } else {
          static_assert(std::is_same_v<T, relay_out::Moved>);
          w.str("t", "moved");
        }
      },
      message);
  // Closes the object. It must follow every field, or the text is not complete JSON.
  w.close();
  return out;
}

std::optional<RelayIn> parse_relay_message(std::string_view text) {
  // A repeated key keeps its later value, as with the service's answers.
  auto parsed = json::parse_answer(text);
  if (!parsed || !parsed->is_object()) {
    return std::nullopt;
  }
  const json::Value& m = *parsed;
  const bool has_error = m.contains("error");
  const auto tag_it = m.find("t");
  // A missing, non-string or empty tag gives Error when an "error" key exists, and otherwise gives
  // an Unknown with no tag.
  if (tag_it == m.end() || !tag_it->is_string() || tag_it->get_ref<const std::string&>().empty()) {
    if (has_error) {
      return read_error(m);
    }
    return relay_in::Unknown{};
  }
  const std::string& tag = tag_it->get_ref<const std::string&>();
  if (tag == "hello") {
    return relay_in::Hello{.uid = json_i64_field(m, "uid"), .server = json_i64_field(m, "server")};
  }
  if (tag == "text") {
    return relay_in::Text{
        .channel = json_i64_field(m, "channel"), .id = json_i64_field(m, "id"), .uid = json_i64_field(m, "uid")};
  }
  if (tag == "kicked") {
    return relay_in::Kicked{};
  }
  if (tag == "replaced") {
    return relay_in::Replaced{};
  }
  if (tag == "reconnect") {
    return relay_in::Reconnect{};
  }
  if (tag == "moved_to") {
    return relay_in::MovedTo{.channel = json_i64_field(m, "channel")};
  }
  if (tag == "presence") {
    return read_presence(m);
  }
  // A tag of "error" with no "error" field is reported as Unknown carrying that tag.
  if (tag == "error") {
    if (has_error) {
      return read_error(m);
    }
    return relay_in::Unknown{.tag = "error"};
  }
  // Other tags are kept in clipped form so the caller can see what arrived.
  return relay_in::Unknown{.tag = clip_text(tag, kMaxTagChars)};
}

std::vector<std::uint8_t> encode_audio_frame(std::uint16_t sequence, std::span<const std::uint8_t> opus) {
  std::vector<std::uint8_t> frame;
  frame.reserve(3 + opus.size());
  frame.push_back(kAudioFrameType);
  // The sequence is written low byte first, so 0x1234 becomes the bytes 0x34, 0x12.
  frame.push_back(static_cast<std::uint8_t>(sequence & 0xFF));
  frame.push_back(static_cast<std::uint8_t>(sequence >> 8));
  frame.insert(frame.end(), opus.begin(), opus.end());
  return frame;
}

std::optional<RelayAudioFrame> read_relay_audio_frame(std::span<const std::uint8_t> frame, std::int64_t own_uid) {
  // The size bounds are checked before any byte index below is read.
  if (frame.size() < kMinRelayFrame || frame.size() > kMaxRelayFrame || frame[0] != kAudioFrameType) {
    return std::nullopt;
  }
  // Bytes 1 to 4 hold the speaker, low byte first, so 01 02 00 00 gives 513. Bytes 5 and 6 hold
  // the sequence.
  const std::uint32_t speaker = static_cast<std::uint32_t>(frame[1]) | (static_cast<std::uint32_t>(frame[2]) << 8) |
                                (static_cast<std::uint32_t>(frame[3]) << 16) |
                                (static_cast<std::uint32_t>(frame[4]) << 24);
  // The speaker is widened before the comparison, so a negative own_uid never matches.
  if (speaker == 0 || static_cast<std::int64_t>(speaker) == own_uid) {
    return std::nullopt;
  }
  // The payload comes from frame.subspan, a view over the caller's bytes rather than a copy.
  return RelayAudioFrame{
      .speaker = speaker,
      .sequence = static_cast<std::uint16_t>(frame[5] | (frame[6] << 8)),
      .opus = frame.subspan(kRelayFrameHeader),
  };
}

}  // namespace squadcomm
