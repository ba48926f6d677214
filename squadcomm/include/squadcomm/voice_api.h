#pragma once

// The voice service's REST calls. The package owns no HTTP code and no credentials: every call
// goes through a `VoiceApi` transport that the launcher hands in, which adds the player's access
// token, sends the request and gives back the JSON answer of a 2xx response (JSON null for an
// empty body) or an error. Each call builds one request, sends it once (never retrying) and
// reads the answer into the records of records.h; calls hold no state and may run on many
// threads at once.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "squadcomm/records.h"
#include "squadcomm/words_for.h"

namespace squadcomm {

struct VoiceApiError {
  // The service's error code, or one set by the transport or this client: "network",
  // "signed_out", "bad_answer", "bad_token_answer".
  std::string text;
  std::uint16_t status = 0;  // the HTTP status; 0 when there was no usable answer

  bool operator==(const VoiceApiError&) const = default;
};

// "no answer from the API" when `status` is 0, else "{text} ({status})".
[[nodiscard]] std::string display_text(const VoiceApiError& error, WordsFor reader = WordsFor::Log);

class VoiceApi {
 public:
  virtual ~VoiceApi() = default;
  // `method` is "GET", "POST", "PATCH" or "DELETE"; `path` starts with "/v1/voice/".
  [[nodiscard]] virtual std::expected<vantor::json::Value, VoiceApiError> request(
      std::string_view method, std::string_view path, std::optional<vantor::json::Value> body) = 0;
};

using Api = std::shared_ptr<VoiceApi>;
template <class T>
using ApiResult = std::expected<T, VoiceApiError>;

[[nodiscard]] ApiResult<std::vector<VoiceServer>> list_servers(const Api& api);
[[nodiscard]] ApiResult<std::vector<VoiceInvite>> list_invites(const Api& api);
// The details without bans: the caller asks for them with `list_bans` for owners and captains.
[[nodiscard]] ApiResult<ServerDetails> get_server(const Api& api, std::int64_t server_id);
[[nodiscard]] ApiResult<std::vector<VoiceBan>> list_bans(const Api& api, std::int64_t server_id);
[[nodiscard]] ApiResult<std::vector<RelayInfo>> list_relays(const Api& api, PlainLoopback loopback);
// The newest page, or with `before` the page before that message id.
[[nodiscard]] ApiResult<MessagePage> list_messages(const Api& api, std::int64_t channel_id,
                                                   std::optional<std::int64_t> before);
// Moves the server to relay `relay_id`; the server as it now stands.
[[nodiscard]] ApiResult<VoiceServer> patch_server(const Api& api, std::int64_t server_id, std::string_view relay_id);
// `name` is sent as given: the caller normalises it with `normalize_channel_name` first.
[[nodiscard]] ApiResult<void> add_channel(const Api& api, std::int64_t server_id, std::string_view name,
                                          ChannelKind kind);
[[nodiscard]] ApiResult<void> rename_channel(const Api& api, std::int64_t channel_id, std::string_view name);
[[nodiscard]] ApiResult<void> delete_channel(const Api& api, std::int64_t channel_id);
// The stored message; "bad_answer" when the answer holds none with an id.
[[nodiscard]] ApiResult<VoiceMessage> send_message(const Api& api, std::int64_t channel_id, std::string_view text);
[[nodiscard]] ApiResult<void> delete_message(const Api& api, std::int64_t message_id);
[[nodiscard]] ApiResult<void> report_message(const Api& api, std::int64_t message_id, std::string_view note);
[[nodiscard]] ApiResult<void> invite_member(const Api& api, std::int64_t server_id, std::string_view player_name);
[[nodiscard]] ApiResult<void> withdraw_invite(const Api& api, std::int64_t invite_id);
enum class InviteAnswer : std::uint8_t { Accept, Decline };
[[nodiscard]] ApiResult<void> answer_invite(const Api& api, std::int64_t invite_id, InviteAnswer answer);
// Removes a guest, or with the player's own id leaves the server.
[[nodiscard]] ApiResult<void> remove_member(const Api& api, std::int64_t server_id, std::int64_t user_id);
[[nodiscard]] ApiResult<void> ban_member(const Api& api, std::int64_t server_id, std::int64_t user_id);
[[nodiscard]] ApiResult<void> unban_member(const Api& api, std::int64_t server_id, std::int64_t user_id);
// The token a relay link connects with; "bad_token_answer" when the answer holds no usable one.
// The caller registers the token with the log's redaction before anything can log it.
[[nodiscard]] ApiResult<VoiceToken> fetch_voice_token(const Api& api, std::int64_t server_id);

}  // namespace squadcomm
