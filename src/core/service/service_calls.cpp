/*
 * Makes four service calls that carry the access token, each through api_call, which passes its
 * errors back unchanged. The download token fills absent fields with empty text or 0 and fails
 * only when the token itself is missing; the "seen" call runs on a client copy whose agent is
 * bound to one address family, and the address check only logs the result.
 */
#include "core/service/service_calls.h"

#include "base/log.h"

namespace vantor {

std::expected<DownloadToken, ApiError> api_download_token(const ApiClient& client, const std::string& access_token,
                                                          const std::string& channel) {
  auto answer = api_call(client, "POST", "/v1/beta/download-token", access_token, json::Value{{"channel", channel}});
  if (!answer) return std::unexpected(answer.error());
  DownloadToken token{
      .token = raw_text_field(*answer, "token").value_or(""),
      .manifest_url = raw_text_field(*answer, "manifest_url").value_or(""),
      .signature_url = raw_text_field(*answer, "signature_url").value_or(""),
      .expires_at = integer_field(*answer, "expires_at").value_or(0),
  };
  if (token.token.empty()) return std::unexpected(ApiError::message("the API's answer has no download token"));
  // Registered before it is returned, so any later log line that carries it is already covered.
  register_secret(token.token);
  return token;
}

std::expected<std::int64_t, ApiError> api_bug_report(const ApiClient& client, const std::string& access_token,
                                                     const json::Value& body) {
  auto answer = api_call(client, "POST", "/v1/launcher/bug-report", access_token, body);
  if (!answer) return std::unexpected(answer.error());
  // An id of 0 cannot be told apart from an answer without an id.
  return integer_field(*answer, "id").value_or(0);
}

std::expected<void, ApiError> post_me_seen(const ApiClient& client, const std::string& access_token, IpFamily family) {
  // The copy keeps the client's base; only the agent's address family differs.
  const ApiClient over_family(client.agent.with_family(family), client.base);
  auto answer = api_call(over_family, "POST", "/v1/me/seen", access_token, json::Value::object());
  if (!answer) return std::unexpected(answer.error());
  return {};
}

void run_address_check(const ApiClient& client, const std::string& access_token, IpFamily family) {
  if (auto seen = post_me_seen(client, access_token, family); !seen) {
    log_info("address check over " + std::string(ip_family_name(family)) + ": " + seen.error().describe());
  }
}

}  // namespace vantor
