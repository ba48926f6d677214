/*
 * Reads the two-factor parts of service answers into records and bounds every number, list and
 * text it takes. Texts pass through clean_server_text with a limit for each field, waits are
 * clamped to at most an hour, and lists stop at a fixed count. Backup codes and authenticator keys
 * are registered with the log's redaction as they are read. read_setup_answer uses the method the
 * caller asked for to choose between the email reading and the authenticator reading.
 */
#include "core/twofactor/records.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/log.h"
#include "base/service_fields.h"
#include "base/utf8.h"

namespace vantor {
namespace {

constexpr std::int64_t kLongestWait = 3600;
constexpr std::size_t kMostBackupCodes = 20;
constexpr std::size_t kMostTrustedDevices = 50;

// A field that raw_text_field doesn't return gives an empty string, not an error.
std::string cleaned_text(const json::Value& object, std::string_view field, std::size_t max_chars) {
  auto text = raw_text_field(object, field);
  return text ? clean_server_text(*text, max_chars) : std::string();
}

bool is_base32_key_char(char c) {
  // Upper-case base32 letters, digits 2 to 7 and '=' padding; lower case is upper-cased before
  // this check.
  return (c >= 'A' && c <= 'Z') || (c >= '2' && c <= '7') || c == '=';
}

}  // namespace

std::string_view method_label(TwoFactorMethod method) {
  return method == TwoFactorMethod::App ? "authenticator app" : "email code";
}

std::string_view method_json(TwoFactorMethod method) {
  return method == TwoFactorMethod::App ? "app" : "email";
}

std::optional<TwoFactorMethod> read_method(const json::Value& object, std::string_view field) {
  const auto text = raw_text_field(object, field);
  if (text == "app") return TwoFactorMethod::App;
  if (text == "email") return TwoFactorMethod::Email;
  return std::nullopt;
}

MailOutcome parse_mail_state(const json::Value* value) {
  // Anything but the two known strings, including a missing or non-string field, counts as Sent.
  if (value == nullptr || !value->is_string()) return MailOutcome::Sent;
  const auto& text = value->get_ref<const std::string&>();
  if (text == "held") return MailOutcome::Held;
  if (text == "failed") return MailOutcome::Failed;
  return MailOutcome::Sent;
}

TwoFactorStatus parse_two_factor_status(const json::Value& answer) {
  TwoFactorStatus out;
  out.method = read_method(answer, "method");
  out.pending = read_method(answer, "pending");
  if (auto left = integer_field(answer, "backup_codes_left")) {
    // Clamped to 0..99, so -3 reads as 0 and 250 as 99.
    out.backup_codes_left = static_cast<int>(std::clamp<std::int64_t>(*left, 0, 99));
  }
  if (const json::Value* devices = find_field(answer, "trusted_devices"); devices && devices->is_array()) {
    // At most the first 50 entries are looked at, and non-object entries among them are skipped,
    // so fewer devices may result.
    const std::size_t looked_at = std::min(devices->size(), kMostTrustedDevices);
    for (std::size_t i = 0; i < looked_at; ++i) {
      if ((*devices)[i].is_object()) out.trusted_devices.push_back(parse_trusted_device((*devices)[i]));
    }
  }
  // A missing available flag means available.
  out.available = bool_field(answer, "available").value_or(true);
  // A zero or negative timestamp leaves enabled_at unset.
  if (auto at = integer_field(answer, "enabled_at"); at && *at > 0) out.enabled_at = *at;
  out.email_hint = cleaned_text(answer, "email_hint", 80);
  return out;
}

TrustedDevice parse_trusted_device(const json::Value& object) {
  return TrustedDevice{
      .id = integer_field(object, "id").value_or(0),
      .name = cleaned_text(object, "name", 60),
      .created_at = integer_field(object, "created_at").value_or(0),
      .last_used_at = integer_field(object, "last_used_at").value_or(0),
      .this_device = bool_field(object, "this").value_or(false),
  };
}

std::string compact_code(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // Keeps only ASCII letters and digits, lower-cased: "AB-12 cd" gives "ab12cd".
    if (is_ascii_alnum(c)) out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return out;
}

std::int64_t read_retry_after(const ApiError& error, std::int64_t now) {
  // error_number_field cuts fractions toward zero and saturates at the signed range.
  const std::optional<std::int64_t> after = error_number_field(error, "retry_after");
  // A missing value waits 60 s, and others are clamped to 1..3600, so retry_after 0 still waits 1
  // s and now 1000 gives 1001.
  const std::int64_t wait = after ? std::clamp<std::int64_t>(*after, 1, kLongestWait) : 60;
  return now + wait;
}

std::int64_t read_resend_after(const json::Value& answer) {
  const auto value = integer_field(answer, "resend_after");
  if (!value) return 30;
  // Unlike retry_after, 0 is kept here: a resend may be possible at once.
  return std::clamp<std::int64_t>(*value, 0, kLongestWait);
}

std::expected<std::vector<std::string>, ApiError> read_backup_codes(const json::Value& answer) {
  std::vector<std::string> codes;
  if (const json::Value* list = find_field(answer, "backup_codes"); list && list->is_array()) {
    // Only the first 20 entries count. Non-strings and entries that clean to empty are dropped,
    // and each kept code is cut to 32 characters and registered.
    const std::size_t looked_at = std::min(list->size(), kMostBackupCodes);
    for (std::size_t i = 0; i < looked_at; ++i) {
      const json::Value& entry = (*list)[i];
      if (!entry.is_string()) continue;
      std::string code = clean_server_text(entry.get_ref<const std::string&>(), 32);
      if (code.empty()) continue;
      register_secret(code);
      codes.push_back(std::move(code));
    }
  }
  // An array with no usable entry is treated like a missing one.
  if (codes.empty()) return std::unexpected(ApiError::message("the API's answer has no backup codes"));
  return codes;
}

std::optional<std::string> read_authenticator_key(const json::Value& answer) {
  const auto secret = raw_text_field(answer, "secret");
  if (!secret) return std::nullopt;
  std::string key;
  std::size_t pos = 0;
  while (pos < secret->size()) {
    const std::size_t start = pos;
    const char32_t c = decode_utf8(*secret, pos);
    // decode_utf8 has already moved pos past the character, so Unicode spaces anywhere are dropped
    // and a key sent in groups joins up.
    if (is_unicode_space(c)) continue;
    // Only ASCII survives the check below; other characters are kept as they are so that they
    // fail it.
    const char ascii = static_cast<char>((*secret)[start]);
    key.append(*secret, start, pos - start);
    // Only single-byte lower-case letters are upper-cased; multi-byte characters are copied whole
    // and then fail is_base32_key_char.
    if (pos - start == 1 && ascii >= 'a' && ascii <= 'z') key.back() = static_cast<char>(ascii - 'a' + 'A');
  }
  // The length is counted after spaces are removed and must be 16 to 128 characters.
  if (key.size() < 16 || key.size() > 128 || !std::all_of(key.begin(), key.end(), is_base32_key_char)) {
    return std::nullopt;
  }
  register_secret(key);
  return key;
}

std::expected<TwoFactorSetup, ApiError> read_setup_answer(const json::Value& answer, TwoFactorMethod method) {
  if (method == TwoFactorMethod::Email) {
    // Email setup has no failure case: missing fields fall back to an empty hint, a 30 s wait and
    // Sent.
    return EmailSetup{.email_hint = cleaned_text(answer, "email_hint", 80),
                      .resend_after = read_resend_after(answer),
                      .mail = parse_mail_state(find_field(answer, "mail"))};
  }
  auto key = read_authenticator_key(answer);
  // An app setup without a valid key is an error, while a missing or malformed QR only leaves qr
  // empty.
  if (!key) return std::unexpected(ApiError::message("the API's setup answer has no authenticator key"));
  return AppSetup{.secret = std::move(*key), .qr = parse_qr_rows(find_field(answer, "qr_rows"))};
}

}  // namespace vantor
