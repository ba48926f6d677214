#include "core/service/auth.h"

#include <algorithm>

#include "base/log.h"
#include "base/service_fields.h"

namespace vantor {
namespace {

constexpr std::size_t kMaxSecretBytes = 512;

std::string cleaned_text(const json::Value& object, std::string_view field, std::size_t max_chars) {
  auto text = raw_text_field(object, field);
  return text ? clean_server_text(*text, max_chars) : std::string();
}

std::optional<TwoFactorMethod> parse_method(const json::Value& object, std::string_view field) {
  const auto text = raw_text_field(object, field);
  if (text == "app") return TwoFactorMethod::App;
  if (text == "email") return TwoFactorMethod::Email;
  return std::nullopt;
}

// A text of 1 to 512 bytes, else none.
std::optional<std::string> secret_text(const json::Value& object, std::string_view field) {
  auto text = raw_text_field(object, field);
  if (!text || text->empty() || text->size() > kMaxSecretBytes) return std::nullopt;
  return text;
}

}  // namespace

std::expected<User, ApiError> api_me(const ApiClient& client, const std::string& access_token) {
  auto answer = api_call(client, "GET", "/v1/me", access_token, std::nullopt);
  if (!answer) return std::unexpected(answer.error());
  User user = parse_user(*answer);
  if (user.id <= 0) return std::unexpected(ApiError::message("the API's answer has no account"));
  return user;
}

std::expected<TokenAnswer, ApiError> api_login(const ApiClient& client, const std::string& login,
                                               const std::string& password,
                                               const std::optional<std::string>& device_token) {
  register_secret(password);
  json::Value body = {{"login", login}, {"password", password}, {"remember", true}};
  if (device_token) {
    register_secret(*device_token);
    body["device_token"] = *device_token;
  }
  auto answer = api_call(client, "POST", "/v1/auth/login", std::nullopt, body);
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
  if (trust_device) body["device_name"] = device_name;
  auto answer = api_call(client, "POST", "/v1/auth/two-factor", std::nullopt, body);
  if (!answer) return std::unexpected(answer.error());
  auto tokens = parse_token_answer(*answer);
  if (!tokens) return std::unexpected(tokens.error());
  TwoFactorAnswer out{.tokens = std::move(*tokens)};
  out.device_token = secret_text(*answer, "device_token");
  if (out.device_token) register_secret(*out.device_token);
  if (auto left = integer_field(*answer, "backup_codes_left")) {
    out.backup_codes_left = static_cast<int>(std::clamp<std::int64_t>(*left, 0, 99));
  }
  return out;
}

std::expected<std::string, ApiError> api_handoff(const ApiClient& client, const std::string& refresh_token) {
  register_secret(refresh_token);
  auto answer = api_call(client, "POST", "/v1/auth/handoff", std::nullopt, json::Value{{"refresh", refresh_token}});
  if (!answer) return std::unexpected(answer.error());
  auto token = raw_text_field(*answer, "token");
  if (!token || token->empty()) return std::unexpected(ApiError::message("the API's handoff answer has no token"));
  register_secret(*token);
  return std::move(*token);
}

std::expected<void, ApiError> api_logout(const ApiClient& client, const std::string& refresh_token) {
  register_secret(refresh_token);
  auto answer = api_call(client, "POST", "/v1/auth/logout", std::nullopt, json::Value{{"refresh", refresh_token}});
  if (!answer) return std::unexpected(answer.error());
  return {};
}

User parse_user(const json::Value& answer) {
  User user;
  static const json::Value kEmpty = json::Value::object();
  const json::Value* record = object_field(answer, "user");
  const json::Value& u = record != nullptr ? *record : kEmpty;
  user.id = integer_field(u, "id").value_or(0);
  user.name = cleaned_text(u, "name", 40);
  user.email = cleaned_text(u, "email", 254);
  user.verified = bool_field(u, "verified").value_or(true);
  if (const json::Value* deletion = object_field(answer, "deletion")) {
    if (auto at = integer_field(*deletion, "at"); at && *at > 0) user.deletion_at = *at;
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
  if (out.access.empty() || out.refresh.empty()) {
    return std::unexpected(ApiError::message("the API's sign-in answer has no tokens"));
  }
  register_secret(out.access);
  register_secret(out.refresh);
  return out;
}

std::optional<TwoFactorChallenge> parse_two_factor_challenge(const ApiError& error, std::int64_t now_unix) {
  if (!error.is_answer() || error.code != "two_factor_required") return std::nullopt;
  const json::Value* request = object_field(error.body, "two_factor");
  if (request == nullptr) return std::nullopt;
  const auto method = parse_method(*request, "method");
  if (!method) return std::nullopt;
  auto ticket = secret_text(*request, "ticket");
  if (!ticket) return std::nullopt;
  register_secret(*ticket);

  TwoFactorChallenge out{.method = *method, .ticket = std::move(*ticket)};
  if (*method == TwoFactorMethod::Email) {
    const auto it = request->find("mail");
    out.mail = parse_mail_state(it != request->end() ? &*it : nullptr);
  }
  const auto expires_in = integer_field(*request, "expires_in");
  out.expires_at = now_unix + (expires_in ? std::clamp<std::int64_t>(*expires_in, 1, 3600) : 600);
  out.email_hint = cleaned_text(*request, "email_hint", 80);
  out.resend_at = *method == TwoFactorMethod::Email ? now_unix + read_resend_after(*request) : 0;
  return out;
}

MailOutcome parse_mail_state(const json::Value* value) {
  if (value == nullptr || !value->is_string()) return MailOutcome::Sent;
  const auto& text = value->get_ref<const std::string&>();
  if (text == "held") return MailOutcome::Held;
  if (text == "failed") return MailOutcome::Failed;
  return MailOutcome::Sent;
}

TwoFactorStatus parse_two_factor_status(const json::Value& answer) {
  TwoFactorStatus out;
  out.method = parse_method(answer, "method");
  out.pending = parse_method(answer, "pending");
  if (auto left = integer_field(answer, "backup_codes_left")) {
    out.backup_codes_left = static_cast<int>(std::clamp<std::int64_t>(*left, 0, 99));
  }
  if (answer.is_object()) {
    if (auto it = answer.find("trusted_devices"); it != answer.end() && it->is_array()) {
      const std::size_t looked_at = std::min<std::size_t>(it->size(), 50);
      for (std::size_t i = 0; i < looked_at; ++i) {
        if ((*it)[i].is_object()) out.trusted_devices.push_back(parse_trusted_device((*it)[i]));
      }
    }
  }
  out.available = bool_field(answer, "available").value_or(true);
  if (auto at = integer_field(answer, "enabled_at"); at && *at > 0) out.enabled_at = *at;
  out.email_hint = cleaned_text(answer, "email_hint", 80);
  return out;
}

TrustedDevice parse_trusted_device(const json::Value& object) {
  return TrustedDevice{
      .id = integer_field(object, "id").value_or(0),
      .name = cleaned_text(object, "name", 60),
      .created_at = integer_field(object, "created_at").value_or(0),
      .last_used_at = integer_field(object, "last_used_at").value_or(0),
      .this_device = bool_field(object, "this").value_or(false),
  };
}

std::int64_t read_resend_after(const json::Value& object) {
  const auto value = integer_field(object, "resend_after");
  if (!value) return 30;
  return std::clamp<std::int64_t>(*value, 0, 3600);
}

}  // namespace vantor
