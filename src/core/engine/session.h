#pragma once

// The signed-in session: its tokens in memory, the refresh token in the credential store and
// the account on screen; renewal of the access token; and the two small background refreshes
// that keep the window current (the periodic one and the retry action).

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "core/service/api.h"
#include "core/service/auth.h"

namespace vantor {

class Engine;

// Keeps the tokens of a sign-in, a two-factor sign-in or a restored session, and shows the
// account.
void store_session(Engine& engine, TokenAnswer answer);

enum class Renew : bool { WhenDue, Always };

// The access token for a call of the service, renewed when it runs out within 20 s or when
// asked to. Only one renewal runs at a time: the session lock is held across it, so a second
// caller waits and then finds the fresh token. A failed renewal is returned as it came and
// changes nothing; the caller decides (a 401 usually ends the session). With no refresh token
// at all the error is "session_expired" (401), and nothing is sent.
[[nodiscard]] std::expected<std::string, ApiError> access_token(Engine& engine, Renew renew);

// Ends the session at the service and here: POST /v1/auth/logout with the stored refresh token
// (else the session's; nothing is sent without either), then the stored token and the session
// are dropped. All of it under the session lock, so a renewal under way finishes first and the
// token revoked is the last one issued. A refused or failed logout is logged as WARN "the
// server didn't confirm the sign-out: {err}" and changes nothing else. The screen is left to
// `end_session`.
void revoke_session(Engine& engine);

// Forgets the session and the stored refresh token (after any renewal under way) and shows the
// sign-in screen with `message` (empty: none) and the ban; a running game keeps the playing
// screen.
void end_session(Engine& engine, std::string message, std::optional<BanInfo> ban);

inline constexpr std::string_view kSessionEndedText = "Your session ended. Sign in again.";

// An answer that says the session is gone: status 401, or 403 with the code "banned".
[[nodiscard]] bool is_session_refusal(const ApiError& error);

// What every caller of the service does when an answer says the session is gone
// (`is_session_refusal`): while an account is shown, `end_session` with the ban's sentence and
// record for "banned", else with kSessionEndedText. Any other error changes nothing.
void end_session_if_refused(Engine& engine, const ApiError& error);
// The same for a call made for one account: the session ends only while that account (by id)
// is the one signed in.
void end_session_if_refused(Engine& engine, const ApiError& error, std::int64_t account_id);

// Re-reads the account while its deletion is scheduled, so the window sees a cancelled or
// completed deletion.
void refresh_account(const std::shared_ptr<Engine>& engine);

// Called by the window each frame. Starts the periodic refresh when 300 s have passed since the
// last launcher-document fetch, except while starting or after a finished uninstall. Never
// waits for a lock that a worker may hold across a request.
void periodic_refresh_if_due(const std::shared_ptr<Engine>& engine);
void periodic_refresh_task(const std::shared_ptr<Engine>& engine);

// The window's retry action: during a job it only asks the job to retry at once; otherwise it
// fetches the launcher document again and restores the session or re-checks the install.
void retry_connection(const std::shared_ptr<Engine>& engine);
void retry_task(const std::shared_ptr<Engine>& engine);

}  // namespace vantor
