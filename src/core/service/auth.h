#pragma once

// The service calls that sign the player in and keep the session going (account, sign-in,
// token renewal, the code step's second factor, the game's own session, sign-out) and the
// readers of their answers. The rest of two-factor sign-in is in core/twofactor. Answers are read field by field: a
// missing or mistyped optional field takes its default and never fails the answer. Every password, token, ticket and
// code handled here is registered with the log's redaction before it can reach a log line.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "core/service/api.h"

namespace vantor {

struct User {
  std::int64_t id = 0;
  std::string name;   // at most 40 characters
  std::string email;  // at most 254 characters
  bool verified = true;
  std::optional<std::int64_t> deletion_at;  // Unix seconds of a scheduled deletion
  friend bool operator==(const User&, const User&) = default;
};

struct TokenAnswer {
  User user;
  std::string access;
  std::string refresh;
  std::int64_t expires_in = 900;  // seconds, 30..86400
  friend bool operator==(const TokenAnswer&, const TokenAnswer&) = default;
};

struct TwoFactorAnswer {
  TokenAnswer tokens;
  std::optional<std::string> device_token;  // 1..512 bytes, a secret
  std::optional<int> backup_codes_left;     // 0..99
};

// ---- Calls ---------------------------------------------------------------------------------

// GET /v1/me. A user whose id is not positive gives "the API's answer has no account".
[[nodiscard]] std::expected<User, ApiError> api_me(const ApiClient& client, const std::string& access_token);
// POST /v1/auth/login with {device_token?, login, password, remember: true}.
[[nodiscard]] std::expected<TokenAnswer, ApiError> api_login(const ApiClient& client, const std::string& login,
                                                             const std::string& password,
                                                             const std::optional<std::string>& device_token);
// POST /v1/auth/refresh with {refresh}.
[[nodiscard]] std::expected<TokenAnswer, ApiError> api_refresh(const ApiClient& client,
                                                               const std::string& refresh_token);
// POST /v1/auth/two-factor with {code, device_name (only when trusting), ticket, trust_device}.
[[nodiscard]] std::expected<TwoFactorAnswer, ApiError> api_two_factor(const ApiClient& client,
                                                                      const std::string& ticket,
                                                                      const std::string& code, bool trust_device,
                                                                      const std::string& device_name);
// POST /v1/auth/handoff with {refresh}: a token for the game's own session.
[[nodiscard]] std::expected<std::string, ApiError> api_handoff(const ApiClient& client,
                                                               const std::string& refresh_token);
// POST /v1/auth/logout with {refresh}; the answer's content is ignored.
[[nodiscard]] std::expected<void, ApiError> api_logout(const ApiClient& client, const std::string& refresh_token);

// ---- Readers -------------------------------------------------------------------------------

[[nodiscard]] User parse_user(const json::Value& answer);
// Both tokens non-empty, else "the API's sign-in answer has no tokens".
[[nodiscard]] std::expected<TokenAnswer, ApiError> parse_token_answer(const json::Value& answer);

}  // namespace vantor
