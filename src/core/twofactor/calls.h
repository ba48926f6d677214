#pragma once

// The two-factor calls of the service: the account's settings under /v1/me/two-factor (with the
// signed-in player's access token) and the code step's resend under /v1/auth/two-factor (with
// the step's ticket). Nothing here keeps state, locks, logs or retries: the jobs call these
// from their workers and store what comes back. Every password, ticket, code, key and device
// token that passes here is registered with the log's redaction before it is sent or kept.
//
// Failures are the `ApiError` of `api_call`, unchanged, or a message made here when an answer
// lacks what it must hold.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/service/api.h"
#include "core/twofactor/records.h"
#include "core/twofactor/state.h"

namespace vantor {

// The code step of a password sign-in that was answered with "two_factor_required" and a usable
// "two_factor" object (a known method and a ticket of 1 to 512 bytes); none for anything else.
// `login` stays empty: the sign-in fills it in.
[[nodiscard]] std::optional<TwoFactorChallenge> parse_two_factor_challenge(const ApiError& error,
                                                                           std::int64_t now_unix);

// GET /v1/me/two-factor.
[[nodiscard]] std::expected<TwoFactorStatus, ApiError> api_two_factor_status(const ApiClient& client,
                                                                             const std::string& token);

// POST /v1/me/two-factor/setup with {code?, method, password}.
[[nodiscard]] std::expected<TwoFactorSetup, ApiError> api_two_factor_setup(const ApiClient& client,
                                                                           const std::string& token,
                                                                           TwoFactorMethod method,
                                                                           const std::string& password,
                                                                           std::optional<std::string_view> code);

// POST /v1/me/two-factor/enable with {code}.
[[nodiscard]] std::expected<EnableAnswer, ApiError> api_two_factor_enable(const ApiClient& client,
                                                                          const std::string& token,
                                                                          const std::string& code);

// POST /v1/me/two-factor/disable with {code, password}.
[[nodiscard]] std::expected<void, ApiError> api_two_factor_disable(const ApiClient& client, const std::string& token,
                                                                   const std::string& password,
                                                                   const std::string& code);

// POST /v1/me/two-factor/backup-codes with {code, password}: the new codes.
[[nodiscard]] std::expected<std::vector<std::string>, ApiError> api_two_factor_backup_codes(const ApiClient& client,
                                                                                            const std::string& token,
                                                                                            const std::string& password,
                                                                                            const std::string& code);

// POST /v1/me/two-factor/email-code with {}: seconds until another code may be mailed.
[[nodiscard]] std::expected<std::int64_t, ApiError> api_two_factor_mail_code(const ApiClient& client,
                                                                             const std::string& token);

// Which trusted devices to forget: all of them, or the one with that id.
struct EveryDevice {
  bool operator==(const EveryDevice&) const = default;
};
using DevicesToForget = std::variant<EveryDevice, std::int64_t>;

// POST /v1/me/two-factor/devices/forget with {all: true} or {id}.
[[nodiscard]] std::expected<void, ApiError> api_two_factor_forget(const ApiClient& client, const std::string& token,
                                                                  const DevicesToForget& which);

// POST /v1/me/two-factor/devices/forget with {device_token}.
[[nodiscard]] std::expected<void, ApiError> api_two_factor_forget_token(const ApiClient& client,
                                                                        const std::string& token,
                                                                        const std::string& device_token);

// POST /v1/auth/two-factor/resend with {ticket}, without an access token: seconds until the next
// resend.
[[nodiscard]] std::expected<std::int64_t, ApiError> api_two_factor_resend(const ApiClient& client,
                                                                          const std::string& ticket);

}  // namespace vantor
