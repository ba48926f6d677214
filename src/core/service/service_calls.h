#pragma once

// Calls to the service that carry the player's access token and need no engine state: the
// download token, the bug report, and the address check's "seen" call over one address family.
// The engine's closures (token first, then the call; once more with a renewed token after a
// 401) are built on these.

#include <cstdint>
#include <expected>
#include <string>

#include "base/json_fwd.h"
#include "core/service/api.h"
#include "core/service/download_token.h"
#include "core/service/http.h"

namespace vantor {

// POST /v1/beta/download-token with {channel}. An answer without a token gives "the API's
// answer has no download token"; the token is registered with the log as a secret.
[[nodiscard]] std::expected<DownloadToken, ApiError> api_download_token(const ApiClient& client,
                                                                        const std::string& access_token,
                                                                        const std::string& channel);

// POST /v1/launcher/bug-report with the report body: the report's id, 0 when the answer has none.
[[nodiscard]] std::expected<std::int64_t, ApiError> api_bug_report(const ApiClient& client,
                                                                   const std::string& access_token,
                                                                   const json::Value& body);

// POST /v1/me/seen with {} over an agent of `family` made from the client's agent.
[[nodiscard]] std::expected<void, ApiError> post_me_seen(const ApiClient& client, const std::string& access_token,
                                                         IpFamily family);

// One address check: `post_me_seen`, and on failure INFO "address check over {family}: {err}".
// The body of an address-check thread once it holds the token.
void run_address_check(const ApiClient& client, const std::string& access_token, IpFamily family);

}  // namespace vantor
