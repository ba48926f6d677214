/*
 * Turns the voice service's JSON answers and the relay's presence arrays into records, whatever
 * shape the JSON has: a mistyped or missing field reads as false, empty text or an empty array.
 * Each list goes through array_field to get a cursor, then a next_*_entry reader that skips
 * elements whose id is below 1, then read_list, which stops at a cap for that list. Most lists are
 * then stable-sorted and passed to dedup_by_id. Text fields are clipped, trimmed or reduced to
 * slugs. Relay entries must also pass check_relay_address.
 */
#include "squadcomm/records.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/ascii.h"
#include "base/service_fields.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "fields.h"
#include "records_json.h"

namespace squadcomm {
namespace json = vantor::json;

namespace {

// Caps for read_list count only the records kept, so invalid elements skipped on the way do not
// use up a list's cap. Elements past the cap are never read.
constexpr std::size_t kMaxServers = 100;
constexpr std::size_t kMaxChannels = 64;
constexpr std::size_t kMaxMembers = 300;
constexpr std::size_t kMaxSentInvites = 100;
constexpr std::size_t kMaxReceivedInvites = 100;
constexpr std::size_t kMaxBans = 500;
constexpr std::size_t kMaxMessages = 100;
constexpr std::size_t kMaxRelays = 64;
// A trimmed token longer than this many bytes makes parse_voice_token return nothing.
constexpr std::size_t kMaxTokenBytes = 4096;
// clean_slug stops once its output reaches this length, counting only the characters it keeps.
constexpr std::size_t kMaxSlugChars = 32;
// Limit passed to clean_server_text for each message's text.
constexpr std::size_t kMaxMessageChars = 500;

// One shared empty object, so object_at can always return a reference, even when nothing is found.
const json::Value& empty_object() {
  static const json::Value empty = json::Value::object();
  return empty;
}

// A nested object; missing or not an object reads as an empty one.
const json::Value& object_at(const json::Value& value, std::string_view key) {
  if (!value.is_object()) return empty_object();
  const auto it = value.find(key);
  return it != value.end() && it->is_object() ? *it : empty_object();
}

// The pointer points into `value` itself and is valid only while `value` lives. It is null for a
// missing key, for a value that is not a string, or when `value` is not an object.
const std::string* string_at(const json::Value& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(key);
  return it != value.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

// A missing or non-string field gives empty text; otherwise clip_text cuts the text to max_chars.
std::string clip(const json::Value& value, std::string_view key, std::size_t max_chars) {
  const std::string* s = string_at(value, key);
  return s == nullptr ? std::string() : clip_text(*s, max_chars);
}

// Unicode white space is trimmed at both ends; spaces inside the text stay.
std::string trimmed(const json::Value& value, std::string_view key) {
  const std::string* s = string_at(value, key);
  return s == nullptr ? std::string() : std::string(vantor::trim_unicode_space(*s));
}

// The text is trimmed, then clean_slug keeps only ASCII letters, digits and hyphens, lower-cased.
// For example, " EU-West 2 " becomes "eu-west2".
std::string slug(const json::Value& value, std::string_view key) {
  return clean_slug(trimmed(value, key));
}

// Only a real JSON true counts. The string "true" or the number 1 reads as false.
bool flag(const json::Value& value, std::string_view key) {
  if (!value.is_object()) return false;
  const auto it = value.find(key);
  return it != value.end() && it->is_boolean() && it->get<bool>();
}

std::int64_t integer(const json::Value& value, std::string_view key) {
  return vantor::read_i64_field(value, key);
}

// "owner", "captain" or "guest" exactly; any other text is a member; nothing when not a text.
std::optional<VoiceRole> role_at(const json::Value& value, std::string_view key) {
  const std::string* s = string_at(value, key);
  if (s == nullptr) return std::nullopt;
  if (*s == "owner") return VoiceRole::Owner;
  if (*s == "captain") return VoiceRole::Captain;
  if (*s == "guest") return VoiceRole::Guest;
  return VoiceRole::Member;
}

// Any kind other than exactly "text", a missing kind included, makes a voice channel.
VoiceChannel read_channel(const json::Value& v) {
  const std::string* kind = string_at(v, "kind");
  return {.id = integer(v, "id"),
          .name = clip(v, "name", 32),
          .kind = kind != nullptr && *kind == "text" ? ChannelKind::Text : ChannelKind::Voice,
          .position = integer(v, "position")};
}

VoiceMember read_member(const json::Value& v) {
  return {.user_id = integer(v, "user_id"),
          .name = clip(v, "name", 40),
          .role = role_at(v, "role").value_or(VoiceRole::Member),
          .banned = flag(v, "banned")};
}

VoiceBan read_ban(const json::Value& v) {
  return {.user_id = integer(v, "user_id"),
          .name = clip(v, "name", 40),
          .by = clip(v, "by", 40),
          .reason = clip(v, "reason", 200),
          .at = integer(v, "at")};
}

SentInvite read_sent_invite(const json::Value& v) {
  return {.id = integer(v, "id"),
          .user_id = integer(v, "user_id"),
          .name = clip(v, "name", 40),
          .from = clip(v, "from", 40),
          .at = integer(v, "at"),
          .expires = integer(v, "expires")};
}

VoiceInvite read_invite(const json::Value& v) {
  const json::Value& server = object_at(v, "server");
  return {.id = integer(v, "id"),
          .server_id = integer(server, "id"),
          .server_name = clip(server, "name", 48),
          .tag = clip(server, "tag", 8),
          .from = clip(v, "from", 40),
          .at = integer(v, "at"),
          .expires = integer(v, "expires")};
}

PresenceMember read_presence_member(const json::Value& v) {
  return {.uid = json_i64_field(v, "uid"),
          .name = clip(v, "name", 40),
          .mute = flag(v, "mute"),
          .deaf = flag(v, "deaf"),
          .guest = flag(v, "guest")};
}

// Reads elements until one is valid.
template <class T, class Read, class Valid>
std::optional<T> next_valid(ArrayCursor& cursor, Read read, Valid valid) {
  // Every element read, valid or not, moves the cursor on. The caller's cursor therefore ends just
  // past the returned record, or at the end when no valid element is left.
  while (cursor.at != cursor.end) {
    T record = read(*cursor.at);
    ++cursor.at;
    if (valid(record)) return record;
  }
  return std::nullopt;
}

// The list rule's reading step: valid elements in order, stopping at the cap.
template <class Next>
// NOLINTNEXTLINE(performance-unnecessary-value-param): the readers advance this copy of the cursor
auto read_list(ArrayCursor cursor, std::size_t cap, Next next) {
  // The element type comes from the optional that `next` returns, for example VoiceServer for
  // next_server_entry.
  std::vector<typename decltype(next(cursor))::value_type> out;
  // Only kept records count toward the cap, and a cap of 0 reads nothing.
  while (out.size() < cap) {
    auto record = next(cursor);
    if (!record) break;
    out.push_back(std::move(*record));
  }
  return out;
}

// A stable sort whose order needs each element's lower-cased name: the names are lowered once
// per element rather than once per comparison.
template <class T, class Less>
void sort_by_lowered_name(std::vector<T>& list, std::string T::*name, Less less) {
  // Each item is moved into a pair with its key, and after the sort moved back into the list by
  // index. Because stable_sort moves whole pairs, items that compare equal keep their input order.
  std::vector<std::pair<std::string, T>> keyed;
  keyed.reserve(list.size());
  for (T& item : list) {
    std::string key = lower_name(item.*name);
    keyed.emplace_back(std::move(key), std::move(item));
  }
  std::ranges::stable_sort(keyed,
                           [&](const auto& a, const auto& b) { return less(a.first, a.second, b.first, b.second); });
  for (std::size_t i = 0; i < list.size(); ++i) list[i] = std::move(keyed[i].second);
}

// Servers where the role is not guest come before guest ones; within each group they are ordered
// by lowered name. For example, a guest "alpha" sorts after a member "zulu".
bool server_less(const std::string& a_name, const VoiceServer& a, const std::string& b_name, const VoiceServer& b) {
  const bool a_guest = a.role == VoiceRole::Guest;
  const bool b_guest = b.role == VoiceRole::Guest;
  if (a_guest != b_guest) return b_guest;
  return a_name < b_name;
}

// Orders by the role's underlying value first, which voice_role_name's table maps as 0 owner, 1
// captain, 2 member, 3 guest. Members with the same role are ordered by lowered name.
bool member_less(const std::string& a_name, const VoiceMember& a, const std::string& b_name, const VoiceMember& b) {
  if (a.role != b.role) return a.role < b.role;
  return a_name < b_name;
}

// Members whose lowered names are equal are ordered by uid.
bool presence_less(const std::string& a_name, const PresenceMember& a, const std::string& b_name,
                   const PresenceMember& b) {
  if (a_name != b_name) return a_name < b_name;
  return a.uid < b.uid;
}

std::vector<VoiceChannel> read_channels(const json::Value& answer) {
  auto channels = read_list(array_field(answer, "channels"), kMaxChannels, next_channel_entry);
  // Orders by position, then by id, so channels that share a position still get a fixed order.
  std::ranges::stable_sort(channels, [](const VoiceChannel& a, const VoiceChannel& b) {
    return std::pair(a.position, a.id) < std::pair(b.position, b.id);
  });
  return channels;
}

std::vector<VoiceMember> read_members(const json::Value& answer) {
  auto members = read_list(array_field(answer, "members"), kMaxMembers, next_member_entry);
  sort_by_lowered_name(members, &VoiceMember::name, member_less);
  dedup_by_id(members, [](const VoiceMember& m) { return m.user_id; });
  return members;
}

}  // namespace

// Indexes the table by the enum's underlying value, so that value must be 0 to 3.
std::string_view voice_role_name(VoiceRole role) {
  static constexpr std::array<std::string_view, 4> names = {"owner", "captain", "member", "guest"};
  return names[static_cast<std::size_t>(role)];
}

// A non-object answer, a missing key or a non-array value all give the two ends of a static empty
// array, so the readers simply find nothing.
ArrayCursor array_field(const json::Value& answer, std::string_view key) {
  static const json::Value empty = json::Value::array();
  const json::Value* array = &empty;
  if (answer.is_object()) {
    const auto it = answer.find(key);
    if (it != answer.end() && it->is_array()) array = &*it;
  }
  return {array->begin(), array->end()};
}

// Reads every field whatever the id; next_server_entry is the one that drops ids below 1. A
// missing or non-text role reads as member.
VoiceServer parse_server_entry(const json::Value& v) {
  return {.id = integer(v, "id"),
          .team_id = integer(v, "team_id"),
          .name = clip(v, "name", 48),
          .tag = clip(v, "tag", 8),
          .relay = slug(v, "relay"),
          .location = slug(v, "location"),
          .country = clip(v, "country", 32),
          .url = trimmed(v, "url"),
          .banned = flag(v, "banned"),
          .relay_live = flag(v, "relay_live"),
          .role = role_at(v, "role").value_or(VoiceRole::Member)};
}

// When the user object is missing, the user fields are read from an empty object. The role then
// stays empty instead of defaulting to member.
VoiceMessage parse_message(const json::Value& v) {
  const json::Value& user = object_at(v, "user");
  VoiceMessage m{.id = integer(v, "id"),
                 .channel_id = integer(v, "channel_id"),
                 .user_id = integer(user, "id"),
                 .name = clip(user, "name", 40),
                 .at = integer(v, "at"),
                 .mine = flag(v, "mine"),
                 .deleted = flag(v, "deleted"),
                 .role = role_at(user, "role")};
  // Deleted messages keep empty text even when the answer carries some.
  if (!m.deleted) {
    // Line feeds stay: the service-text cleaner is exactly the message text rule.
    const std::string* text = string_at(v, "text");
    if (text != nullptr) m.text = vantor::clean_server_text(*text, kMaxMessageChars);
  }
  return m;
}

std::optional<RelayInfo> parse_relay_entry(const json::Value& v, PlainLoopback loopback) {
  RelayInfo r;
  // All trailing slashes are stripped, so the default probe address built below never gets a
  // double slash before "ping".
  r.url = trimmed(v, "url");
  while (r.url.ends_with('/')) r.url.pop_back();
  r.ping = trimmed(v, "ping");
  if (r.ping.empty()) r.ping = r.url + "/ping";
  // Only the probe address is checked. An entry is dropped when its probe fails
  // check_relay_address or when its id slug comes out empty.
  if (!check_relay_address(r.ping, loopback)) return std::nullopt;
  r.id = slug(v, "id");
  if (r.id.empty()) return std::nullopt;
  r.location = slug(v, "location");
  // A missing country falls back to the location slug, upper-cased. For example, location "fra"
  // gives country "FRA".
  r.country = clip(v, "country", 32);
  if (r.country.empty()) {
    // A slug holds only ASCII: upper-casing its letters is the whole Unicode mapping.
    r.country = r.location;
    for (char& c : r.country) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
  }
  r.region = clip(v, "region", 8);
  r.voice_url = trimmed(v, "voice_url");
  return r;
}

std::optional<VoiceServer> next_server_entry(ArrayCursor& cursor) {
  // Elements that are not objects become a default record rather than being parsed, and that
  // record then goes through the same id check.
  return next_valid<VoiceServer>(
      cursor, [](const json::Value& v) { return v.is_object() ? parse_server_entry(v) : VoiceServer{}; },
      [](const VoiceServer& s) { return s.id >= 1; });
}

std::optional<VoiceChannel> next_channel_entry(ArrayCursor& cursor) {
  return next_valid<VoiceChannel>(cursor, read_channel, [](const VoiceChannel& c) { return c.id >= 1; });
}

std::optional<VoiceMember> next_member_entry(ArrayCursor& cursor) {
  return next_valid<VoiceMember>(cursor, read_member, [](const VoiceMember& m) { return m.user_id >= 1; });
}

std::optional<VoiceBan> next_ban_entry(ArrayCursor& cursor) {
  return next_valid<VoiceBan>(cursor, read_ban, [](const VoiceBan& b) { return b.user_id >= 1; });
}

std::optional<SentInvite> next_sent_invite_entry(ArrayCursor& cursor) {
  return next_valid<SentInvite>(cursor, read_sent_invite, [](const SentInvite& i) { return i.id >= 1; });
}

std::optional<VoiceInvite> next_invite_entry(ArrayCursor& cursor) {
  // A received invite needs both its own id and the nested server's id to be at least 1.
  return next_valid<VoiceInvite>(cursor, read_invite,
                                 [](const VoiceInvite& i) { return i.id >= 1 && i.server_id >= 1; });
}

std::optional<VoiceMessage> next_message_entry(ArrayCursor& cursor) {
  return next_valid<VoiceMessage>(cursor, parse_message, [](const VoiceMessage& m) { return m.id >= 1; });
}

std::optional<PresenceMember> next_presence_member(ArrayCursor& cursor) {
  return next_valid<PresenceMember>(
      cursor, [](const json::Value& v) { return v.is_object() ? read_presence_member(v) : PresenceMember{}; },
      [](const PresenceMember& p) { return p.uid >= 1; });
}

std::vector<VoiceServer> parse_servers(const json::Value& answer) {
  // The cap of 100 is applied in answer order before the sort, so which servers are kept depends
  // on the answer's order, not on the sort.
  auto servers = read_list(array_field(answer, "servers"), kMaxServers, next_server_entry);
  sort_by_lowered_name(servers, &VoiceServer::name, server_less);
  dedup_by_id(servers, [](const VoiceServer& s) { return s.id; });
  return servers;
}

// The nested server is read without an id check, unlike list entries. Channels, members and sent
// invites come from top-level arrays of the same answer, and both limits come from a nested
// "limits" object.
ServerDetails parse_server_details(const json::Value& answer) {
  const json::Value& limits = object_at(answer, "limits");
  return {.server = parse_server_entry(object_at(answer, "server")),
          .channels = read_channels(answer),
          .members = read_members(answer),
          .invites = read_list(array_field(answer, "invites"), kMaxSentInvites, next_sent_invite_entry),
          .max_guests = integer(limits, "guests"),
          .max_channels = integer(limits, "channels")};
}

std::vector<VoiceInvite> parse_received_invites(const json::Value& answer) {
  return read_list(array_field(answer, "invites"), kMaxReceivedInvites, next_invite_entry);
}

std::vector<VoiceBan> parse_bans(const json::Value& answer) {
  return read_list(array_field(answer, "bans"), kMaxBans, next_ban_entry);
}

MessagePage parse_message_page(const json::Value& answer) {
  // Messages are ordered with the highest id first; the "more" flag is copied from the answer as
  // it is.
  MessagePage page{.messages = read_list(array_field(answer, "messages"), kMaxMessages, next_message_entry),
                   .more = flag(answer, "more")};
  std::ranges::stable_sort(page.messages, [](const VoiceMessage& a, const VoiceMessage& b) { return a.id > b.id; });
  dedup_by_id(page.messages, [](const VoiceMessage& m) { return m.id; });
  return page;
}

std::vector<RelayInfo> parse_relays(const json::Value& answer, PlainLoopback loopback) {
  // The loop of next_valid is repeated here because the relay reader also needs `loopback` and
  // returns an optional.
  auto next = [loopback](ArrayCursor& cursor) -> std::optional<RelayInfo> {
    while (cursor.at != cursor.end) {
      auto relay = parse_relay_entry(*cursor.at, loopback);
      ++cursor.at;
      if (relay) return relay;
    }
    return std::nullopt;
  };
  auto relays = read_list(array_field(answer, "relays"), kMaxRelays, next);
  // Relays are ordered by country, then by id, comparing the strings byte by byte.
  std::ranges::stable_sort(relays, [](const RelayInfo& a, const RelayInfo& b) {
    return std::tie(a.country, a.id) < std::tie(b.country, b.id);
  });
  dedup_by_id(relays, [](const RelayInfo& r) -> const std::string& { return r.id; });
  return relays;
}

std::optional<VoiceToken> parse_voice_token(const json::Value& answer) {
  // Token and url are trimmed before the checks, so values made only of white space count as
  // missing. Expires and relay are not checked.
  VoiceToken t{.token = trimmed(answer, "token"),
               .url = trimmed(answer, "url"),
               .expires = integer(answer, "expires"),
               .relay = slug(answer, "relay")};
  if (t.token.empty() || t.token.size() > kMaxTokenBytes || t.url.empty()) return std::nullopt;
  return t;
}

std::vector<PresenceMember> parse_presence_list(const json::Value& array, std::size_t max_members) {
  static const json::Value empty = json::Value::array();
  // Input that is not an array reads as empty. The cap comes from the caller instead of a
  // constant.
  const json::Value& items = array.is_array() ? array : empty;
  auto members = read_list(ArrayCursor{items.begin(), items.end()}, max_members, next_presence_member);
  sort_by_lowered_name(members, &PresenceMember::name, presence_less);
  dedup_by_id(members, [](const PresenceMember& p) { return p.uid; });
  return members;
}

std::string lower_name(std::string_view name) {
  return vantor::unicode_lower(name);
}

// These compare functions lower both names on every call. The parsers use sort_by_lowered_name
// instead, which lowers each name only once.
bool compare_servers(const VoiceServer& a, const VoiceServer& b) {
  return server_less(lower_name(a.name), a, lower_name(b.name), b);
}

bool compare_members(const VoiceMember& a, const VoiceMember& b) {
  return member_less(lower_name(a.name), a, lower_name(b.name), b);
}

bool compare_presence_members(const PresenceMember& a, const PresenceMember& b) {
  return presence_less(lower_name(a.name), a, lower_name(b.name), b);
}

// Keeps ASCII letters, digits and hyphens, lower-casing the letters, until 32 characters are kept;
// every other byte is dropped.
std::string clean_slug(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (out.size() == kMaxSlugChars) break;
    if (c == '-' || vantor::is_ascii_alnum(c)) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

// Clips the name to 32 characters and lower-cases it for text channels. It then joins the words
// between white space with a single separator: a hyphen for text channels, a space for voice. For
// example, the text name "  General  Chat " gives "general-chat". A name made only of white space
// gives nothing.
std::optional<std::string> normalize_channel_name(std::string_view name, ChannelKind kind) {
  std::string clipped = clip_text(name, 32);
  if (kind == ChannelKind::Text) clipped = vantor::unicode_lower(clipped);
  const std::string_view separator = kind == ChannelKind::Text ? "-" : " ";
  std::string out;
  std::string_view rest = clipped;
  while (true) {
    rest = vantor::trim_unicode_space(rest);
    if (rest.empty()) break;
    // The word runs up to the next white space character.
    std::size_t end = 0;
    // After trimming, `rest` starts with a character that is not a space, so `end` is never zero
    // and the outer loop always moves on. `end` stops just past the last such character before the
    // first space.
    for (std::size_t pos = 0; pos < rest.size();) {
      if (vantor::is_unicode_space(vantor::decode_utf8(rest, pos))) break;
      end = pos;
    }
    if (!out.empty()) out += separator;
    out += rest.substr(0, end);
    rest.remove_prefix(end);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace squadcomm
