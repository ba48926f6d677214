#pragma once

// What the voice service tells the player about team voice, and who the relay says is present
// in each voice channel, read from JSON leniently: no reader fails. Texts are cleaned, trimmed
// and capped, integers come from numbers or decimal texts, list elements without a valid id are
// dropped, and every list is capped while it is read (so the work per answer is bounded),
// ordered and cleared of neighbouring duplicates. A malformed answer gives fewer or emptier
// records, never an error; only the voice token can be missing altogether.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "squadcomm/relay_address.h"

namespace squadcomm {

// In rank order, the order members are listed in.
enum class VoiceRole : std::uint8_t { Owner, Captain, Member, Guest };

[[nodiscard]] std::string_view voice_role_name(VoiceRole role);

struct VoiceServer {
  std::int64_t id = 0;
  std::int64_t team_id = 0;
  std::string name;      // at most 48 characters
  std::string tag;       // at most 8
  std::string relay;     // the id of the relay that carries it (a slug)
  std::string location;  // a slug
  std::string country;   // at most 32
  std::string url;
  bool banned = false;  // the signed-in player is banned from its voice and text
  bool relay_live = false;
  VoiceRole role = VoiceRole::Member;  // the signed-in player's

  bool operator==(const VoiceServer&) const = default;
};

enum class ChannelKind : std::uint8_t { Voice, Text };

struct VoiceChannel {
  std::int64_t id = 0;
  std::string name;  // at most 32
  ChannelKind kind = ChannelKind::Voice;
  std::int64_t position = 0;

  bool operator==(const VoiceChannel&) const = default;
};

struct VoiceMember {
  std::int64_t user_id = 0;
  std::string name;  // at most 40
  VoiceRole role = VoiceRole::Member;
  bool banned = false;

  bool operator==(const VoiceMember&) const = default;
};

struct VoiceBan {
  std::int64_t user_id = 0;
  std::string name;    // at most 40
  std::string by;      // at most 40
  std::string reason;  // at most 200
  std::int64_t at = 0;

  bool operator==(const VoiceBan&) const = default;
};

// An invite the signed-in player received; the inviting server is held flat.
struct VoiceInvite {
  std::int64_t id = 0;
  std::int64_t server_id = 0;
  std::string server_name;  // at most 48
  std::string tag;          // at most 8
  std::string from;         // at most 40; may be empty
  std::int64_t at = 0;
  std::int64_t expires = 0;

  bool operator==(const VoiceInvite&) const = default;
};

// An open invite that a server sent.
struct SentInvite {
  std::int64_t id = 0;
  std::int64_t user_id = 0;
  std::string name;  // at most 40
  std::string from;  // at most 40
  std::int64_t at = 0;
  std::int64_t expires = 0;

  bool operator==(const SentInvite&) const = default;
};

struct ServerDetails {
  VoiceServer server;
  std::vector<VoiceChannel> channels;  // by position, then id
  std::vector<VoiceMember> members;    // by role rank, then lower-cased name
  std::vector<VoiceBan> bans;          // never read here: filled from the ban list for owners and captains
  std::vector<SentInvite> invites;
  std::int64_t max_guests = 0;
  std::int64_t max_channels = 0;

  bool operator==(const ServerDetails&) const = default;
};

// A message of a text channel; its sender is held flat.
struct VoiceMessage {
  std::int64_t id = 0;
  std::int64_t channel_id = 0;
  std::int64_t user_id = 0;
  std::string name;     // at most 40
  std::string text;     // at most 500 characters, line feeds kept; empty when deleted
  std::int64_t at = 0;  // Unix seconds
  bool mine = false;
  bool deleted = false;
  std::optional<VoiceRole> role;

  bool operator==(const VoiceMessage&) const = default;
};

struct MessagePage {
  std::vector<VoiceMessage> messages;  // newest first
  bool more = false;                   // older messages exist

  bool operator==(const MessagePage&) const = default;
};

struct RelayInfo {
  std::string id;        // a slug, never empty
  std::string location;  // a slug
  std::string country;   // at most 32; the location in upper case when the answer has none
  std::string region;    // at most 8
  std::string url;       // without trailing "/"
  std::string voice_url;
  std::string ping;  // the probe address; passed `check_relay_address`

  bool operator==(const RelayInfo&) const = default;
};

// Lets a relay link connect to a server's relay. The token is a secret: whoever receives it
// registers it with the log's redaction before anything can log it.
struct VoiceToken {
  std::string token;  // 1 to 4096 bytes
  std::string url;    // not empty
  std::int64_t expires = 0;
  std::string relay;  // a slug

  bool operator==(const VoiceToken&) const = default;
};

// A player present in a voice channel, as the relay reports it.
struct PresenceMember {
  std::int64_t uid = 0;  // at least 1
  std::string name;      // at most 40
  bool mute = false;
  bool deaf = false;
  bool guest = false;

  bool operator==(const PresenceMember&) const = default;
};

// Orders: true when a sorts before b.
// Non-guests before guests, then by lower-cased name.
[[nodiscard]] bool compare_servers(const VoiceServer& a, const VoiceServer& b);
// By role rank, then by lower-cased name.
[[nodiscard]] bool compare_members(const VoiceMember& a, const VoiceMember& b);
// By lower-cased name, then by uid.
[[nodiscard]] bool compare_presence_members(const PresenceMember& a, const PresenceMember& b);

// The name with full Unicode lower-casing, for comparing byte by byte.
[[nodiscard]] std::string lower_name(std::string_view name);

// Removes every element whose key equals the key of the element kept just before it.
template <class T, class Key>
void dedup_by_id(std::vector<T>& list, Key key) {
  auto same = [&](const T& a, const T& b) { return key(a) == key(b); };
  list.erase(std::unique(list.begin(), list.end(), same), list.end());
}

// ASCII letters, digits and "-" only, at most 32 of them, lower-cased.
[[nodiscard]] std::string clean_slug(std::string_view text);

// The name a new or renamed channel gets: clipped to 32 characters; a text channel's lower-cased
// words joined by "-", a voice channel's words joined by one space. Nothing when none remain.
[[nodiscard]] std::optional<std::string> normalize_channel_name(std::string_view name, ChannelKind kind);

}  // namespace squadcomm
