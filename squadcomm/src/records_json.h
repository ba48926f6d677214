#pragma once

// The readers of records.h's records from the JSON answers of the voice service and the relay's
// presence lists, for the package's own readers: a launcher never sees a JSON value of them.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "squadcomm/records.h"

namespace squadcomm {

// A position in a JSON array, for the element readers.
struct ArrayCursor {
  vantor::json::Value::const_iterator at;
  vantor::json::Value::const_iterator end;
};

// The elements of the array under `key` of `answer` (an empty range when missing or not an array).
[[nodiscard]] ArrayCursor array_field(const vantor::json::Value& answer, std::string_view key);

// Element readers: each reads from the cursor until an element is valid, returns it and leaves
// the cursor after it; at the end of the array it returns nothing.
[[nodiscard]] std::optional<VoiceServer> next_server_entry(ArrayCursor& cursor);
[[nodiscard]] std::optional<VoiceChannel> next_channel_entry(ArrayCursor& cursor);
[[nodiscard]] std::optional<VoiceMember> next_member_entry(ArrayCursor& cursor);
[[nodiscard]] std::optional<VoiceBan> next_ban_entry(ArrayCursor& cursor);
[[nodiscard]] std::optional<SentInvite> next_sent_invite_entry(ArrayCursor& cursor);
[[nodiscard]] std::optional<VoiceInvite> next_invite_entry(ArrayCursor& cursor);
[[nodiscard]] std::optional<VoiceMessage> next_message_entry(ArrayCursor& cursor);
[[nodiscard]] std::optional<PresenceMember> next_presence_member(ArrayCursor& cursor);

// One record read from one value, whatever its id.
[[nodiscard]] VoiceServer parse_server_entry(const vantor::json::Value& value);
[[nodiscard]] VoiceMessage parse_message(const vantor::json::Value& value);
// Nothing when the element is not valid (no id, or a probe address that isn't accepted).
[[nodiscard]] std::optional<RelayInfo> parse_relay_entry(const vantor::json::Value& value, PlainLoopback loopback);

// Whole answers.
[[nodiscard]] std::vector<VoiceServer> parse_servers(const vantor::json::Value& answer);
[[nodiscard]] ServerDetails parse_server_details(const vantor::json::Value& answer);
[[nodiscard]] std::vector<VoiceInvite> parse_received_invites(const vantor::json::Value& answer);
[[nodiscard]] std::vector<VoiceBan> parse_bans(const vantor::json::Value& answer);
[[nodiscard]] MessagePage parse_message_page(const vantor::json::Value& answer);
[[nodiscard]] std::vector<RelayInfo> parse_relays(const vantor::json::Value& answer, PlainLoopback loopback);
// Nothing when the token is missing, blank or over 4096 bytes, or the address is missing.
[[nodiscard]] std::optional<VoiceToken> parse_voice_token(const vantor::json::Value& answer);
// One channel's presence list from the relay: at most `max_members` valid members, ordered and
// cleared of neighbouring duplicates.
[[nodiscard]] std::vector<PresenceMember> parse_presence_list(const vantor::json::Value& array,
                                                              std::size_t max_members);

}  // namespace squadcomm
