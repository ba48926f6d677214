/*
 * Token-bearing wrappers over service calls. Each asks access_token first and hands its error back
 * unchanged. Otherwise each makes exactly one call on engine.api.
 */
#include "core/engine/calls.h"

#include "core/engine/engine.h"
#include "core/service/service_calls.h"

namespace vantor {

std::expected<json::Value, ApiError> api_call_with_token(Engine& engine, std::string_view method, std::string_view path,
                                                         const std::optional<json::Value>& body, Renew renew) {
  auto token = access_token(engine, renew);
  if (!token) return std::unexpected(std::move(token.error()));
  return api_call(engine.api, method, path, *token, body);
}

std::expected<std::int64_t, ApiError> send_bug_report(Engine& engine, const json::Value& body, Renew renew) {
  auto token = access_token(engine, renew);
  if (!token) return std::unexpected(std::move(token.error()));
  return api_bug_report(engine.api, *token, body);
}

std::expected<void, ApiError> post_damaged_report(Engine& engine, const json::Value& body, Renew renew) {
  // The answer's JSON is discarded; only a failure is passed on.
  auto answer = api_call_with_token(engine, "POST", "/v1/launcher/damaged-report", body, renew);
  if (!answer) return std::unexpected(std::move(answer.error()));
  return {};
}

std::expected<json::Value, ApiError> post_tournament_action(Engine& engine, TournamentAction action,
                                                            const json::Value& body, Renew renew) {
  return api_call_with_token(engine, "POST", tournament_action_path(action), body, renew);
}

// The token is used as given, so a renewal made while the check runs does not change what this
// worker sends.
void address_check_thread(const std::string& token, const std::shared_ptr<Engine>& engine, IpFamily family) {
  run_address_check(engine->api, token, family);
}

}  // namespace vantor
