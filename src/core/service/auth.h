#pragma once

// The service calls that sign the player in and keep the session going (account, sign-in,
// token renewal, the second factor, the game's own session, sign-out) and the readers of their
// answers. Answers are read field by field: a missing or mistyped optional field takes its
// default and never fails the answer. Every password, token, ticket and code handled here is
// registered with the log's redaction before it can reach a log line.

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

enum class TwoFactorMethod { App, Email };
enum class MailOutcome { Sent, Held, Failed };

// The second-factor request that a password sign-in may get instead of tokens.
struct TwoFactorChallenge {
  TwoFactorMethod method = TwoFactorMethod::App;
  std::string ticket;  // 1..512 bytes, a secret
  MailOutcome mail = MailOutcome::Sent;
  std::string email_hint;  // at most 80 characters
  std::int64_t expires_at = 0;
  std::int64_t resend_at = 0;  // 0 for the app method
  // The code step's own working fields (the typed code and its companions) belong to the
  // two-factor screens, which add them here; they start empty.
  friend bool operator==(const TwoFactorChallenge&, const TwoFactorChallenge&) = default;
};

struct TwoFactorAnswer {
  TokenAnswer tokens;
  std::optional<std::string> device_token;  // 1..512 bytes, a secret
  std::optional<int> backup_codes_left;     // 0..99
};

struct TrustedDevice {
  std::int64_t id = 0;
  std::string name;  // at most 60 characters
  std::int64_t created_at = 0;
  std::int64_t last_used_at = 0;
  bool this_device = false;  // "this": the PC that asks
  friend bool operator==(const TrustedDevice&, const TrustedDevice&) = default;
};

struct TwoFactorStatus {
  std::vector<TrustedDevice> trusted_devices;  // at most 50
  std::string email_hint;
  int backup_codes_left = 0;
  std::int64_t enabled_at = 0;
  bool available = true;
  std::optional<TwoFactorMethod> method;
  std::optional<TwoFactorMethod> pending;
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
// Only for an `Answer` with the code "two_factor_required" and a usable "two_factor" object.
[[nodiscard]] std::optional<TwoFactorChallenge> parse_two_factor_challenge(const ApiError& error,
                                                                           std::int64_t now_unix);
[[nodiscard]] MailOutcome parse_mail_state(const json::Value* value);
[[nodiscard]] TwoFactorStatus parse_two_factor_status(const json::Value& answer);
[[nodiscard]] TrustedDevice parse_trusted_device(const json::Value& object);
// The object's "resend_after" clamped to 0..3600; 30 when missing or not an integer.
[[nodiscard]] std::int64_t read_resend_after(const json::Value& object);

}  // namespace vantor
