#pragma once

// Calls of the service made with the player's access token. Each asks `access_token` first
// (renewed when `renew` says so) and returns its error unchanged, without a request, when no
// token can be had; otherwise it makes the call on the engine's API client. The retry after a
// 401 and what follows a second refusal belong to the callers: `with_one_renewal` does the
// retry, `call_with_renewal` also ends a refused session.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/json.h"
#include "base/json_fwd.h"
#include "core/engine/session.h"
#include "core/service/api.h"
#include "core/service/http.h"
#include "core/tournaments/action.h"

namespace vantor {

class Engine;

// The JSON call of the service with the access token as bearer token.
[[nodiscard]] std::expected<json::Value, ApiError> api_call_with_token(Engine& engine, std::string_view method,
                                                                       std::string_view path,
                                                                       const std::optional<json::Value>& body,
                                                                       Renew renew);

// POST /v1/launcher/bug-report: the report's id (0 when the answer names none).
[[nodiscard]] std::expected<std::int64_t, ApiError> send_bug_report(Engine& engine, const json::Value& body,
                                                                    Renew renew);

// POST /v1/launcher/damaged-report with one damaged file's body; the answer's content is ignored.
[[nodiscard]] std::expected<void, ApiError> post_damaged_report(Engine& engine, const json::Value& body, Renew renew);

// POST of a tournament action's body to its path; the answer's JSON value.
[[nodiscard]] std::expected<json::Value, ApiError> post_tournament_action(Engine& engine, TournamentAction action,
                                                                          const json::Value& body, Renew renew);

// Runs `call(Renew::WhenDue)` and, when the service answers 401, once more with a forced
// renewal; the second result replaces the first.
template <class Call>
auto with_one_renewal(Call&& call) {
  auto result = call(Renew::WhenDue);
  if (!result && result.error().is_status(401)) result = call(Renew::Always);
  return result;
}

// `with_one_renewal`, then `end_session_if_refused` when the call still failed: what a job
// does with a call made for the signed-in player.
template <class Call>
auto call_with_renewal(Engine& engine, Call&& call) {
  auto result = with_one_renewal(std::forward<Call>(call));
  if (!result) end_session_if_refused(engine, result.error());
  return result;
}

// The body of one address-check thread: POST /v1/me/seen over `family` only, so the service
// sees the signed-in account's connection in that address family; it holds its own engine
// reference while it runs. A failure is normal on a machine without that family and is only
// logged at INFO.
void address_check_thread(const std::string& token, const std::shared_ptr<Engine>& engine, IpFamily family);

}  // namespace vantor
