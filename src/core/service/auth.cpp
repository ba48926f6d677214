/*
 * Each call builds its JSON body, registers every secret it carries with register_secret before
 * api_call runs, and reads the answer with parse_user and parse_token_answer. Tokens that come
 * back are registered as well before they are returned. The readers fall back to defaults for
 * missing or mistyped fields; only a few values fail an answer: the access and refresh tokens, the
 * account id in api_me, and the handoff token.
 */
#include "core/service/auth.h"

#include <algorithm>
#include <utility>

#include "base/log.h"
#include "base/service_fields.h"

namespace vantor {
namespace {

constexpr std::size_t kMaxSecretBytes = 512;

// A missing or non-text field gives an empty text; otherwise it is cleaned and cut to max_chars.
std::string cleaned_text(const json::Value& object, std::string_view field, std::size_t max_chars) {
  auto text = raw_text_field(object, field);
  return text ? clean_server_text(*text, max_chars) : std::string();
}

// A text of 1 to 512 bytes, else none.
std::optional<std::string> secret_text(const json::Value& object, std::string_view field) {
  // The text is returned unchanged, not cleaned: "" gives none, 512 bytes are kept, and 513 give
  // none.
  auto text = raw_text_field(object, field);
  if (!text || text->empty() || text->size() > kMaxSecretBytes) return std::nullopt;
  return text;
}

}  // namespace

std::expected<User, ApiError> api_me(const ApiClient& client, const std::string& access_token) {
  auto answer = api_call(client, "GET", "/v1/me", access_token, std::nullopt);
  if (!answer) return std::unexpected(answer.error());
  User user = parse_user(*answer);
  // parse_user gives id 0 when "user" or its "id" is missing, so this check is what rejects an
  // answer without an account.
  if (user.id <= 0) return std::unexpected(ApiError::message("the API's answer has no account"));
  return user;
}

std::expected<TokenAnswer, ApiError> api_login(const ApiClient& client, const std::string& login,
                                               const std::string& password,
                                               const std::optional<std::string>& device_token) {
  // Registered before the body holding it is built, so no log line can carry it.
  register_secret(password);
  json::Value body = {{"login", login}, {"password", password}, {"remember", true}};
  if (device_token) {
    register_secret(*device_token);
    body["device_token"] = *device_token;
  }
  auto answer = api_call(client, "POST", "/v1/auth/login", std::nullopt, std::move(body));
  if (!answer) return std::unexpected(answer.error());
  return parse_token_answer(*answer);
}

std::expected<TokenAnswer, ApiError> api_refresh(const ApiClient& client, const std::string& refresh_token) {
  register_secret(refresh_token);
  auto answer = api_call(client, "POST", "/v1/auth/refresh", std::nullopt, json::Value{{"refresh", refresh_token}});
  if (!answer) return std::unexpected(answer.error());
  return parse_token_answer(*answer);
}

std::expected<TwoFactorAnswer, ApiError> api_two_factor(const ApiClient& client, const std::string& ticket,
                                                        const std::string& code, bool trust_device,
                                                        const std::string& device_name) {
  register_secret(ticket);
  register_secret(code);
  json::Value body = {{"code", code}, {"ticket", ticket}, {"trust_device", trust_device}};
  // device_name is sent only when the device is to be trusted.
  if (trust_device) body["device_name"] = device_name;
  auto answer = api_call(client, "POST", "/v1/auth/two-factor", std::nullopt, std::move(body));
  if (!answer) return std::unexpected(answer.error());
  auto tokens = parse_token_answer(*answer);
  if (!tokens) return std::unexpected(tokens.error());
  // Only the tokens must be valid; a bad device token or backup count is left out and does not
  // fail the answer.
  TwoFactorAnswer out{.tokens = std::move(*tokens)};
  out.device_token = secret_text(*answer, "device_token");
  if (out.device_token) register_secret(*out.device_token);
  if (auto left = integer_field(*answer, "backup_codes_left")) {
    // Clamped into 0..99: 150 gives 99 and -3 gives 0.
    out.backup_codes_left = static_cast<int>(std::clamp<std::int64_t>(*left, 0, 99));
  }
  return out;
}

std::expected<std::string, ApiError> api_handoff(const ApiClient& client, const std::string& refresh_token) {
  register_secret(refresh_token);
  auto answer = api_call(client, "POST", "/v1/auth/handoff", std::nullopt, json::Value{{"refresh", refresh_token}});
  if (!answer) return std::unexpected(answer.error());
  auto token = raw_text_field(*answer, "token");
  // A missing or empty "token" fails the call even though the request itself succeeded.
  if (!token || token->empty()) return std::unexpected(ApiError::message("the API's handoff answer has no token"));
  register_secret(*token);
  return std::move(*token);
}

std::expected<void, ApiError> api_logout(const ApiClient& client, const std::string& refresh_token) {
  register_secret(refresh_token);
  // The answer's content is discarded; only success or failure is returned.
  auto answer = api_call(client, "POST", "/v1/auth/logout", std::nullopt, json::Value{{"refresh", refresh_token}});
  if (!answer) return std::unexpected(answer.error());
  return {};
}

User parse_user(const json::Value& answer) {
  User user;
  // A missing or non-object "user" is read as an empty object, which gives id 0, an empty name and
  // email, and verified true.
  static const json::Value kEmpty = json::Value::object();
  const json::Value* record = object_field(answer, "user");
  const json::Value& u = record != nullptr ? *record : kEmpty;
  user.id = integer_field(u, "id").value_or(0);
  user.name = cleaned_text(u, "name", 40);
  user.email = cleaned_text(u, "email", 254);
  user.verified = bool_field(u, "verified").value_or(true);
  if (const json::Value* deletion = object_field(answer, "deletion")) {
    // A deletion time of zero or below counts as no scheduled deletion.
    if (auto at = integer_field(*deletion, "at"); at && *at > 0) user.deletion_at = at;
  }
  return user;
}

std::expected<TokenAnswer, ApiError> parse_token_answer(const json::Value& answer) {
  TokenAnswer out;
  out.access = raw_text_field(answer, "access").value_or("");
  out.refresh = raw_text_field(answer, "refresh").value_or("");
  if (auto expires = integer_field(answer, "expires_in"))
    out.expires_in = std::clamp<std::int64_t>(*expires, 30, 86400);
  out.user = parse_user(answer);
  // The user is parsed first, but an answer missing either token fails as a whole.
  if (out.access.empty() || out.refresh.empty()) {
    return std::unexpected(ApiError::message("the API's sign-in answer has no tokens"));
  }
  // Both tokens are registered only once they are known to be non-empty.
  register_secret(out.access);
  register_secret(out.refresh);
  return out;
}

}  // namespace vantor
