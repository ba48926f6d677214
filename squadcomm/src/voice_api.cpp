/*
 * Wraps the voice REST endpoints: each function builds a path from its ids, sends one request
 * through api->request with an optional JSON body, and either ignores the answer or parses it with
 * a records_json reader. A request's error is passed on unchanged, while send_message and
 * fetch_voice_token add their own errors for answers they cannot use. display_text turns an error
 * into a line for the reader.
 */
#include "squadcomm/voice_api.h"

#include <utility>

#include "base/utf8.h"
#include "records_json.h"

namespace squadcomm {
namespace json = vantor::json;

namespace {

using Body = std::optional<json::Value>;

// path("/v1/voice/servers/", 7, "/bans") gives "/v1/voice/servers/7/bans".
std::string path(std::string_view a, std::int64_t id, std::string_view b = {}) {
  std::string out(a);
  out += std::to_string(id);
  out += b;
  return out;
}

// path("/v1/voice/servers/", 7, "/members/", 42) gives "/v1/voice/servers/7/members/42".
std::string path(std::string_view a, std::int64_t id, std::string_view b, std::int64_t id2) {
  std::string out = path(a, id, b);
  out += std::to_string(id2);
  return out;
}

// Sends one request and reads a successful answer with `read`.
template <class Read>
auto call(const Api& api, std::string_view method, std::string_view path, Body body, Read read)
    -> ApiResult<decltype(read(std::declval<const json::Value&>()))> {
  // Only the request can fail here: `read`'s result is returned as the success value, so its
  // readers handle bad content themselves.
  auto answer = api->request(method, path, std::move(body));
  if (!answer) return std::unexpected(std::move(answer.error()));
  return read(*answer);
}

// A call whose answer's content doesn't matter.
ApiResult<void> call_for_nothing(const Api& api, std::string_view method, std::string_view path, Body body) {
  auto answer = api->request(method, path, std::move(body));
  if (!answer) return std::unexpected(std::move(answer.error()));
  return {};
}

// Returns a reference to a static null for a non-object answer or a missing key, so readers always
// get a value that lives on.
const json::Value& member(const json::Value& answer, std::string_view key) {
  static const json::Value null;
  if (!answer.is_object()) return null;
  const auto it = answer.find(key);
  return it == answer.end() ? null : *it;
}

}  // namespace

std::string display_text(const VoiceApiError& error, WordsFor reader) {
  // A status of 0 is taken to mean no answer was received at all.
  if (error.status == 0) return "no answer from the API";
  // e.g. status 404 with its words gives "<words> (404)".
  return words_for(reader, error.text) + " (" + std::to_string(error.status) + ")";
}

ApiResult<std::vector<VoiceServer>> list_servers(const Api& api) {
  return call(api, "GET", "/v1/voice/servers", std::nullopt, parse_servers);
}

ApiResult<std::vector<VoiceInvite>> list_invites(const Api& api) {
  return call(api, "GET", "/v1/voice/invites", std::nullopt, parse_received_invites);
}

ApiResult<ServerDetails> get_server(const Api& api, std::int64_t server_id) {
  return call(api, "GET", path("/v1/voice/servers/", server_id), std::nullopt, parse_server_details);
}

ApiResult<std::vector<VoiceBan>> list_bans(const Api& api, std::int64_t server_id) {
  return call(api, "GET", path("/v1/voice/servers/", server_id, "/bans"), std::nullopt, parse_bans);
}

ApiResult<std::vector<RelayInfo>> list_relays(const Api& api, PlainLoopback loopback) {
  // The loopback choice is captured so that parse_relays can receive it alongside the answer.
  return call(api, "GET", "/v1/voice/relays", std::nullopt,
              [loopback](const json::Value& answer) { return parse_relays(answer, loopback); });
}

ApiResult<MessagePage> list_messages(const Api& api, std::int64_t channel_id, std::optional<std::int64_t> before) {
  std::string p = path("/v1/voice/channels/", channel_id, "/messages");
  // e.g. before = 120 appends "?before=120" to ask for the older page.
  if (before) p += "?before=" + std::to_string(*before);
  return call(api, "GET", p, std::nullopt, parse_message_page);
}

ApiResult<VoiceServer> patch_server(const Api& api, std::int64_t server_id, std::string_view relay_id) {
  return call(api, "PATCH", path("/v1/voice/servers/", server_id), json::Value{{"relay", relay_id}},
              [](const json::Value& answer) { return parse_server_entry(member(answer, "server")); });
}

ApiResult<void> add_channel(const Api& api, std::int64_t server_id, std::string_view name, ChannelKind kind) {
  // Any kind other than Text is sent as "voice".
  return call_for_nothing(api, "POST", path("/v1/voice/servers/", server_id, "/channels"),
                          json::Value{{"kind", kind == ChannelKind::Text ? "text" : "voice"}, {"name", name}});
}

ApiResult<void> rename_channel(const Api& api, std::int64_t channel_id, std::string_view name) {
  return call_for_nothing(api, "PATCH", path("/v1/voice/channels/", channel_id), json::Value{{"name", name}});
}

ApiResult<void> delete_channel(const Api& api, std::int64_t channel_id) {
  return call_for_nothing(api, "DELETE", path("/v1/voice/channels/", channel_id), std::nullopt);
}

ApiResult<VoiceMessage> send_message(const Api& api, std::int64_t channel_id, std::string_view text) {
  auto answer = api->request("POST", path("/v1/voice/channels/", channel_id, "/messages"), json::Value{{"text", text}});
  if (!answer) return std::unexpected(std::move(answer.error()));
  const json::Value& message = member(*answer, "message");
  // An answer without an object "message" member is refused as bad_answer.
  if (!message.is_object()) return std::unexpected(VoiceApiError{.text = "bad_answer"});
  VoiceMessage read = parse_message(message);
  // A parsed id below 1 is treated as a message the answer did not really hold.
  if (read.id < 1) return std::unexpected(VoiceApiError{.text = "bad_answer"});
  return read;
}

ApiResult<void> delete_message(const Api& api, std::int64_t message_id) {
  return call_for_nothing(api, "DELETE", path("/v1/voice/messages/", message_id), std::nullopt);
}

ApiResult<void> report_message(const Api& api, std::int64_t message_id, std::string_view note) {
  const std::string_view trimmed = vantor::trim_unicode_space(note);
  json::Value body = json::Value::object();
  // A note that is blank after trimming leaves "note" out, sending {}.
  if (!trimmed.empty()) body["note"] = trimmed;
  return call_for_nothing(api, "POST", path("/v1/voice/messages/", message_id, "/report"), std::move(body));
}

ApiResult<void> invite_member(const Api& api, std::int64_t server_id, std::string_view player_name) {
  // The name is trimmed of Unicode space before sending.
  return call_for_nothing(api, "POST", path("/v1/voice/servers/", server_id, "/invites"),
                          json::Value{{"name", vantor::trim_unicode_space(player_name)}});
}

ApiResult<void> withdraw_invite(const Api& api, std::int64_t invite_id) {
  return call_for_nothing(api, "DELETE", path("/v1/voice/invites/", invite_id), std::nullopt);
}

ApiResult<void> answer_invite(const Api& api, std::int64_t invite_id, InviteAnswer answer) {
  return call_for_nothing(
      api, "POST", path("/v1/voice/invites/", invite_id, answer == InviteAnswer::Accept ? "/accept" : "/decline"),
      json::Value::object());
}

ApiResult<void> remove_member(const Api& api, std::int64_t server_id, std::int64_t user_id) {
  return call_for_nothing(api, "DELETE", path("/v1/voice/servers/", server_id, "/members/", user_id), std::nullopt);
}

ApiResult<void> ban_member(const Api& api, std::int64_t server_id, std::int64_t user_id) {
  return call_for_nothing(api, "POST", path("/v1/voice/servers/", server_id, "/bans"),
                          json::Value{{"user_id", user_id}});
}

ApiResult<void> unban_member(const Api& api, std::int64_t server_id, std::int64_t user_id) {
  return call_for_nothing(api, "DELETE", path("/v1/voice/servers/", server_id, "/bans/", user_id), std::nullopt);
}

ApiResult<VoiceToken> fetch_voice_token(const Api& api, std::int64_t server_id) {
  auto answer = api->request("POST", path("/v1/voice/servers/", server_id, "/token"), json::Value::object());
  if (!answer) return std::unexpected(std::move(answer.error()));
  auto token = parse_voice_token(*answer);
  // An answer that parse_voice_token cannot read becomes bad_token_answer, whatever its content.
  if (!token) return std::unexpected(VoiceApiError{.text = "bad_token_answer"});
  return std::move(*token);
}

}  // namespace squadcomm
