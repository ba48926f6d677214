/*
 * Turns ApiError refusals into full sentences and shapes the text typed into code fields.
 * two_factor_error_text sorts the error by error_code_for_texts, checking codes in a fixed order,
 * and borrows pieces from retry_wait_text, changed_elsewhere_text and the local helpers
 * tries_suffix and code_required_text. Lock-out sentences keep "{clock}" for the screens to fill
 * in. On the input side, normalize_code_input reshapes a field after each edit, group_in_fours
 * spaces out an authenticator key for reading, and is_complete_code says when a field holds a
 * whole code.
 */
#include "core/twofactor/texts.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/utf8.h"

namespace vantor {
namespace {

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// " 1 try left." or " N tries left." from the body's "tries_left" above 0; else empty.
std::string tries_suffix(const ApiError& error) {
  // A count of 0, a negative count or a missing field adds nothing; 2 gives " 2 tries left.".
  const std::optional<std::int64_t> left = error_number_field(error, "tries_left");
  if (!left || *left <= 0) return "";
  if (*left == 1) return " 1 try left.";
  return " " + std::to_string(*left) + " tries left.";
}

std::string code_required_text(const ApiError& error, std::optional<TwoFactorMethod> context) {
  // Without a context, the method is looked up in the body's "two_factor" object: a "method" of
  // "email" there gives the mailed-code sentence, while a missing or unknown method leaves the
  // plain sentence.
  if (!context) {
    if (const json::Value* request = object_field(error.body, "two_factor")) context = read_method(*request, "method");
  }
  if (!context) return "This needs a code.";
  if (*context == TwoFactorMethod::App) return "This needs the code from your authenticator app, or a backup code.";
  return "This needs the code we mailed you, or a backup code.";
}

}  // namespace

std::string two_factor_error_text(const ApiError& error, std::optional<TwoFactorMethod> context, ReusedCode reused) {
  const std::string code = error_code_for_texts(error);
  if (code == "network") return "Can't reach the server. Check your connection and try again.";
  if (code == "invalid") return "Check what you typed and try again.";
  // Both kinds of lock-out share one sentence, chosen by the body's "limit" field.
  if (code == "locked" || code == "rate_limited") return retry_wait_text(error);
  if (code == "wrong_code") {
    // The reused flag changes only the wrong-code sentence; the tries suffix is added either way.
    if (reused == ReusedCode::Yes) {
      return "That code was used a moment ago, and each code works once. Wait for your app to show the next one." +
             tries_suffix(error);
    }
    return "Wrong code." + tries_suffix(error);
  }
  if (code == "wrong_password") return "Wrong password.";
  // two_factor_code_required is kept out of this branch so that here it always reaches
  // code_required_text below; the "switched on somewhere else" sentence comes only from calling
  // changed_elsewhere_text directly.
  if (auto elsewhere = changed_elsewhere_text(code); elsewhere && code != "two_factor_code_required") {
    return *elsewhere;
  }
  if (code == "mail_failed") return "The code couldn't be mailed just now. Press Send again.";
  if (code == "maintenance") return "The server is in maintenance. Try again later.";
  if (code == "unavailable" || code == "two_factor_unavailable") {
    return "Two-factor sign-in isn't available right now. Try again later.";
  }
  if (code == "setup_expired") {
    return "The setup ran out (it lasts 15 minutes, and five wrong codes end it). Start again.";
  }
  if (code == "two_factor_code_required") return code_required_text(error, context);
  // Only codes not matched above reach here: status 500 or above gets the server sentence, and
  // anything else gets the generic sentence with the code in parentheses.
  if (error.status >= 500) return "The server has a problem right now. Try again in a minute.";
  return "That didn't work (" + code + "). Try again.";
}

std::string retry_wait_text(const ApiError& error) {
  const std::optional<std::string> limit = error_text_field(error, "limit");
  // A missing "limit" field leaves the optional empty, which equals neither literal, so the
  // general sentence is used.
  if (limit == "mail") return "We can't mail another code yet. You can try again in {clock}.";
  if (limit == "codes") return "Too many wrong codes. You can try again in {clock}.";
  return "Too many tries. You can try again in {clock}.";
}

bool is_changed_elsewhere(const ApiError& error, const std::optional<TwoFactorStatus>& status) {
  const std::string code = error_code_for_texts(error);
  if (code == "not_email" || code == "already_on" || code == "two_factor_off") return true;
  // A code-required refusal counts as a change made elsewhere only when a status was read and it
  // had no method; with no status read yet, it does not.
  return code == "two_factor_code_required" && status && !status->method;
}

std::optional<std::string> changed_elsewhere_text(std::string_view code) {
  if (code == "not_email") return "Email codes aren't set up for this account any more.";
  if (code == "already_on") return "Email codes were already switched on somewhere else.";
  if (code == "two_factor_off") return "Two-factor sign-in was switched off somewhere else.";
  if (code == "two_factor_code_required") return "Two-factor sign-in was switched on somewhere else.";
  return std::nullopt;
}

std::string group_in_fours(std::string_view text) {
  std::string out;
  std::size_t in_group = 0;
  // decode_utf8 has to move pos past the code point it reads, since the loop has no other step.
  // Spaces are skipped without counting, and groups count code points, not bytes: "ABCD EFGHIJ"
  // gives "ABCD EFGH IJ", with no space at the end.
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    if (is_unicode_space(decode_utf8(text, pos))) continue;
    if (in_group == 4) {
      out.push_back(' ');
      in_group = 0;
    }
    out.append(text.substr(start, pos - start));
    ++in_group;
  }
  return out;
}

std::string normalize_code_input(std::string_view text, bool backup, bool allow_backup) {
  const std::string kept = compact_code(text);
  const bool has_letter = std::any_of(kept.begin(), kept.end(), [](char c) { return !is_ascii_digit(c); });
  // compact_code lower-cases the text, so backup codes come out in lower case. Examples:
  // "ABCD1234" gives "abcd-1234", "ab" stays "ab", and with allow_backup the seven digits
  // "1234567" give "1234-567".
  if (backup || (allow_backup && (has_letter || kept.size() > 6))) {
    std::string first = kept.substr(0, 8);
    if (first.size() <= 4) return first;
    return first.substr(0, 4) + "-" + first.substr(4);
  }
  std::string digits;
  // Letters can reach this branch only when backup codes are not allowed, and here they are
  // dropped: "12a345678" gives "123456".
  for (const char c : kept) {
    if (digits.size() == 6) break;
    if (is_ascii_digit(c)) digits.push_back(c);
  }
  return digits;
}

bool is_complete_code(std::string_view text) {
  // The nine-byte test counts letters and digits only, so the remaining byte may be any character
  // that is neither: "abcd-efgh" passes, while "abcdefgh" (eight bytes) does not.
  if (text.size() == 6) return std::all_of(text.begin(), text.end(), is_ascii_digit);
  if (text.size() != 9) return false;
  return std::count_if(text.begin(), text.end(), [](char c) { return is_ascii_alnum(c); }) == 8;
}

}  // namespace vantor
