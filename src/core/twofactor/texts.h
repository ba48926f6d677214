#pragma once

// The player's sentences for two-factor refusals, and the shapes of what the player types into
// a code field. The screens never show an error code: every refusal becomes one full sentence.
// A failure without an answer counts as the code "network". Codes are compared exactly.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/service/api.h"
#include "core/twofactor/records.h"

namespace vantor {

// Whether the typed code is the authenticator code that the service accepted from this launcher
// less than 90 seconds ago (each code works once).
enum class ReusedCode : bool { No, Yes };

// The sentence for a failed settings call. `context` is the factor the request needed: the
// method of the setup in progress, else the known status's method, else none.
[[nodiscard]] std::string two_factor_error_text(const ApiError& error, std::optional<TwoFactorMethod> context,
                                                ReusedCode reused);

// The lock-out sentence by the error body's "limit" ("mail", "codes", anything else), holding
// the placeholder "{clock}".
[[nodiscard]] std::string retry_wait_text(const ApiError& error);

// Whether the refusal says the account's two-factor settings were changed on another device:
// not_email, already_on, two_factor_off; two_factor_code_required only when a known status
// said two-factor sign-in was off.
[[nodiscard]] bool is_changed_elsewhere(const ApiError& error, const std::optional<TwoFactorStatus>& status);
[[nodiscard]] std::optional<std::string> changed_elsewhere_text(std::string_view code);

// The authenticator key for reading: white space dropped, groups of four characters joined by
// one space ("ABCD EFGH IJ").
[[nodiscard]] std::string group_in_fours(std::string_view text);

// A code field after an edit: "xxxx-xxxx" for a backup code (when `backup`, or when
// `allow_backup` and the text has a letter or more than six characters), else up to six
// digits.
[[nodiscard]] std::string normalize_code_input(std::string_view text, bool backup, bool allow_backup);

// Six ASCII digits, or a backup code "xxxx-xxxx" (eight letters and digits, nine bytes).
[[nodiscard]] bool is_complete_code(std::string_view text);

}  // namespace vantor
