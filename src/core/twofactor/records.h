#pragma once

// What the service says about two-factor sign-in, as the launcher keeps it: the method, the
// fate of a code mail, the account's settings with its trusted devices, and the answers of
// setup and enable. The readers take service answers field by field: a missing or mistyped
// field takes its default and never fails the answer, except where a reader says so. Every
// authenticator key and backup code read here is registered with the log's redaction.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.h"
#include "core/service/api.h"
#include "core/twofactor/qr.h"

namespace vantor {

enum class TwoFactorMethod : std::uint8_t { App, Email };

// "authenticator app" or "email code": how log lines and sentences name the method.
[[nodiscard]] std::string_view method_label(TwoFactorMethod method);
// "app" or "email": the method in requests.
[[nodiscard]] std::string_view method_json(TwoFactorMethod method);
// "app" or "email" of an object's field; any other value, a non-text or a missing field: none.
[[nodiscard]] std::optional<TwoFactorMethod> read_method(const json::Value& object, std::string_view field);

// What became of a code mail. Only "held" and "failed" say something went wrong.
enum class MailOutcome : std::uint8_t { Sent, Held, Failed };
[[nodiscard]] MailOutcome parse_mail_state(const json::Value* value);

struct TrustedDevice {
  std::int64_t id = 0;
  std::string name;  // at most 60 characters
  std::int64_t created_at = 0;
  std::int64_t last_used_at = 0;
  bool this_device = false;  // "this": the PC that asks
  friend bool operator==(const TrustedDevice&, const TrustedDevice&) = default;
};

// The account's two-factor settings (GET /v1/me/two-factor).
struct TwoFactorStatus {
  std::vector<TrustedDevice> trusted_devices;  // at most 50
  std::string email_hint;                      // at most 80 characters
  int backup_codes_left = 0;                   // 0..99
  std::int64_t enabled_at = 0;                 // Unix seconds; 0 = unknown
  bool available = true;
  std::optional<TwoFactorMethod> method;   // none: two-factor sign-in is off
  std::optional<TwoFactorMethod> pending;  // the method of an unfinished setup
  friend bool operator==(const TwoFactorStatus&, const TwoFactorStatus&) = default;
};

// The answer of a setup by e-mail: where the code went and when another may be asked for.
struct EmailSetup {
  std::string email_hint;  // at most 80 characters
  std::int64_t resend_after = 30;
  MailOutcome mail = MailOutcome::Sent;
  friend bool operator==(const EmailSetup&, const EmailSetup&) = default;
};

// The answer of a setup with an authenticator app: the key and, when the service drew one, its
// QR code.
struct AppSetup {
  std::string secret;  // 16..128 characters of A-Z, 2-7 and '='; a secret
  std::optional<QrMatrix> qr;
  friend bool operator==(const AppSetup&, const AppSetup&) = default;
};

using TwoFactorSetup = std::variant<EmailSetup, AppSetup>;

struct EnableAnswer {
  std::optional<TwoFactorMethod> method;
  std::vector<std::string> backup_codes;  // 1..20, each a secret
};

[[nodiscard]] TwoFactorStatus parse_two_factor_status(const json::Value& answer);
[[nodiscard]] TrustedDevice parse_trusted_device(const json::Value& object);

// The ASCII letters and digits of a typed code, lower-cased, in order: "123 456" and "123-456"
// both give "123456", "ABCD-EFGH" gives "abcdefgh".
[[nodiscard]] std::string compact_code(std::string_view text);

// When a locked-out step may be tried again: `now` plus the error body's "retry_after" (a number,
// a fraction cut toward zero, clamped to 1..3600), or plus 60 when there is none.
[[nodiscard]] std::int64_t read_retry_after(const ApiError& error, std::int64_t now);
// The answer's "resend_after" in seconds: an integer clamped to 0..3600; 30 when missing or
// not an integer.
[[nodiscard]] std::int64_t read_resend_after(const json::Value& answer);
// The answer's "backup_codes": the first 20 entries, texts cleaned to 32 characters, empty ones
// and non-texts skipped. None kept: "the API's answer has no backup codes".
[[nodiscard]] std::expected<std::vector<std::string>, ApiError> read_backup_codes(const json::Value& answer);
// The authenticator key of an app setup's "secret": white space dropped, ASCII letters
// upper-cased, then 16..128 characters of A-Z, 2-7 and '='. Anything else gives none.
[[nodiscard]] std::optional<std::string> read_authenticator_key(const json::Value& answer);
// The setup answer for the method asked for. An app answer without a usable key fails with
// "the API's setup answer has no authenticator key"; an e-mail answer never fails.
[[nodiscard]] std::expected<TwoFactorSetup, ApiError> read_setup_answer(const json::Value& answer,
                                                                        TwoFactorMethod method);

}  // namespace vantor
