/*
 * Wraps each two-factor endpoint as one function that registers its secrets, builds the JSON body,
 * calls api_call and hands the answer to the parsers of the two-factor records. Account calls go
 * through the local post helper with the access token, while the resend call passes no token and
 * sends the ticket instead. Where a parser can fail, as for enable and backup codes, its own
 * message replaces the answer. parse_two_factor_challenge works in the other direction: it turns a
 * sign-in's error answer into the code step's state, with its expiry and resend times.
 */
#include "core/twofactor/calls.h"

#include <algorithm>
#include <utility>

#include "base/log.h"
#include "base/service_fields.h"

namespace vantor {
namespace {

constexpr std::size_t kMaxTicketBytes = 512;

// A POST of `body` with the access token; the answer as it came.
std::expected<json::Value, ApiError> post(const ApiClient& client, std::string_view path,
                                          const std::optional<std::string>& token, json::Value body) {
  // Registered before the call, so the token is already known to the redaction while the call
  // runs.
  if (token) register_secret(*token);
  return api_call(client, "POST", path, token, std::move(body));
}

}  // namespace

std::optional<TwoFactorChallenge> parse_two_factor_challenge(const ApiError& error, std::int64_t now_unix) {
  // Only a service answer whose code is two_factor_required qualifies; any other error gives none.
  if (!error.is_answer() || error.code != "two_factor_required") return std::nullopt;
  const json::Value* request = object_field(error.body, "two_factor");
  if (request == nullptr) return std::nullopt;
  const auto method = read_method(*request, "method");
  if (!method) return std::nullopt;
  auto ticket = raw_text_field(*request, "ticket");
  // An empty ticket or one over 512 bytes makes the whole challenge unusable instead of being
  // trimmed.
  if (!ticket || ticket->empty() || ticket->size() > kMaxTicketBytes) return std::nullopt;
  // Registered only after the checks pass, so a rejected ticket is never registered.
  register_secret(*ticket);

  TwoFactorChallenge out{.ticket = std::move(*ticket), .method = *method};
  if (*method == TwoFactorMethod::Email) {
    const auto it = request->find("mail");
    // A missing mail field reaches parse_mail_state as null and reads as Sent.
    out.mail = parse_mail_state(it != request->end() ? &*it : nullptr);
  }
  const auto expires_in = integer_field(*request, "expires_in");
  // The expiry is expires_in clamped to 1..3600 s, or 600 s when absent: now 1000 with expires_in
  // 7200 gives 4600, and with none it gives 1600.
  out.expires_at = now_unix + (expires_in ? std::clamp<std::int64_t>(*expires_in, 1, 3600) : 600);
  if (auto hint = raw_text_field(*request, "email_hint")) out.email_hint = clean_server_text(*hint, 80);
  // Only email challenges get a resend time, now plus resend_after (clamped to 0..3600, 30 when
  // absent); app challenges keep 0.
  out.resend_at = *method == TwoFactorMethod::Email ? now_unix + read_resend_after(*request) : 0;
  return out;
}

std::expected<TwoFactorStatus, ApiError> api_two_factor_status(const ApiClient& client, const std::string& token) {
  register_secret(token);
  auto answer = api_call(client, "GET", "/v1/me/two-factor", token, std::nullopt);
  // A failed call passes through; parse_two_factor_status itself has no failure case.
  if (!answer) return std::unexpected(std::move(answer.error()));
  return parse_two_factor_status(*answer);
}

std::expected<TwoFactorSetup, ApiError> api_two_factor_setup(const ApiClient& client, const std::string& token,
                                                             TwoFactorMethod method, const std::string& password,
                                                             std::optional<std::string_view> code) {
  register_secret(password);
  // The password goes with every setup request; the code is added only when one is given.
  json::Value body = {{"method", method_json(method)}, {"password", password}};
  if (code) {
    register_secret(*code);
    body["code"] = std::string(*code);
  }
  auto answer = post(client, "/v1/me/two-factor/setup", token, std::move(body));
  if (!answer) return std::unexpected(std::move(answer.error()));
  // The method passed in here, not one read back from the answer, decides how the answer is read.
  return read_setup_answer(*answer, method);
}

std::expected<EnableAnswer, ApiError> api_two_factor_enable(const ApiClient& client, const std::string& token,
                                                            const std::string& code) {
  register_secret(code);
  auto answer = post(client, "/v1/me/two-factor/enable", token, json::Value{{"code", code}});
  if (!answer) return std::unexpected(std::move(answer.error()));
  // An answer without a usable backup code fails the whole enable with the parser's message, even
  // though the call itself succeeded.
  auto codes = read_backup_codes(*answer);
  if (!codes) return std::unexpected(std::move(codes.error()));
  // The method is read back from the answer and is none when the answer lacks a known one.
  return EnableAnswer{.method = read_method(*answer, "method"), .backup_codes = std::move(*codes)};
}

std::expected<void, ApiError> api_two_factor_disable(const ApiClient& client, const std::string& token,
                                                     const std::string& password, const std::string& code) {
  register_secret(password);
  register_secret(code);
  auto answer = post(client, "/v1/me/two-factor/disable", token, json::Value{{"code", code}, {"password", password}});
  if (!answer) return std::unexpected(std::move(answer.error()));
  // Success carries nothing; the answer body is not read.
  return {};
}

std::expected<std::vector<std::string>, ApiError> api_two_factor_backup_codes(const ApiClient& client,
                                                                              const std::string& token,
                                                                              const std::string& password,
                                                                              const std::string& code) {
  register_secret(password);
  register_secret(code);
  auto answer =
      post(client, "/v1/me/two-factor/backup-codes", token, json::Value{{"code", code}, {"password", password}});
  if (!answer) return std::unexpected(std::move(answer.error()));
  return read_backup_codes(*answer);
}

std::expected<std::int64_t, ApiError> api_two_factor_mail_code(const ApiClient& client, const std::string& token) {
  // Sends an empty object; the answer's resend_after becomes the wait, 30 s when absent.
  auto answer = post(client, "/v1/me/two-factor/email-code", token, json::Value::object());
  if (!answer) return std::unexpected(std::move(answer.error()));
  return read_resend_after(*answer);
}

std::expected<void, ApiError> api_two_factor_forget(const ApiClient& client, const std::string& token,
                                                    const DevicesToForget& which) {
  json::Value body = json::Value::object();
  // The variant picks the body, {all: true} for every device or {id} for one; both forms and the
  // device-token call below share one path.
  if (std::holds_alternative<EveryDevice>(which)) {
    body["all"] = true;
  } else {
    body["id"] = std::get<std::int64_t>(which);
  }
  auto answer = post(client, "/v1/me/two-factor/devices/forget", token, body);
  if (!answer) return std::unexpected(std::move(answer.error()));
  return {};
}

std::expected<void, ApiError> api_two_factor_forget_token(const ApiClient& client, const std::string& token,
                                                          const std::string& device_token) {
  register_secret(device_token);
  auto answer = post(client, "/v1/me/two-factor/devices/forget", token, json::Value{{"device_token", device_token}});
  if (!answer) return std::unexpected(std::move(answer.error()));
  return {};
}

std::expected<std::int64_t, ApiError> api_two_factor_resend(const ApiClient& client, const std::string& ticket) {
  register_secret(ticket);
  // No access token is sent: the ticket alone identifies the pending code step.
  auto answer = post(client, "/v1/auth/two-factor/resend", std::nullopt, json::Value{{"ticket", ticket}});
  if (!answer) return std::unexpected(std::move(answer.error()));
  return read_resend_after(*answer);
}

}  // namespace vantor
