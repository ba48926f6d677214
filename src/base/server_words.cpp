#include "base/server_words.h"

#include <algorithm>
#include <array>

#include "base/log.h"

namespace vantor {
namespace {

// Every word the launcher knows from the service, the voice relays and its own failures. A code
// the service adds later shows as the marker until it is listed here.
constexpr auto kKnownWords = std::to_array<std::string_view>({
    // The launcher's own, for failures without a (usable) answer, and the service's fallback
    // when its error object names no code.
    "network",
    "signed_out",
    "session_expired",
    "bad_answer",
    "bad_token_answer",
    "unreadable",
    "not_signed_in",
    "error",
    "no answer from the API",
    // Sign-in and the account.
    "banned",
    "locked",
    "rate_limited",
    "invalid",
    "maintenance",
    "unavailable",
    "two_factor_unavailable",
    "wrong_credentials",
    "two_factor_required",
    // Two-factor sign-in and its settings.
    "wrong_code",
    "wrong_password",
    "not_email",
    "already_on",
    "two_factor_off",
    "mail_failed",
    "setup_expired",
    "two_factor_code_required",
    "ticket_expired",
    // Downloads and bug reports.
    "no_build",
    "downloads_off",
    "reports_off",
    // Tournaments.
    "no_team",
    "bad_roster",
    "not_captain",
    "not_in_team",
    "wrong_region",
    "verify_email",
    "signup_closed",
    "roster_closed",
    "not_on_roster",
    "not_signed_up",
    "team_too_small",
    "checkin_closed",
    "tournament_full",
    "checkin_not_open",
    "already_signed_up",
    "tournament_started",
    "no_such_tournament",
    "team_in_tournament",
    "player_already_entered",
    // Team voice.
    "self",
    "muted",
    "no_relay",
    "bad_relay",
    "relay_offline",
    "no_server",
    "not_member",
    "not_found",
    "no_channel",
    "not_text_channel",
    "not_banned",
    "server_full",
    "invite_gone",
    "team_member",
    "higher_role",
    "last_channel",
    "voice_banned",
    "already_guest",
    "no_such_player",
    "already_member",
    "channel_exists",
    "message_blocked",
    "channel_name_blocked",
    "bad_channel_name",
    "too_many_requests",
    "too_many_channels",
    // What a voice relay says before it closes (its `error` message, or its close frame's reason).
    "kicked",
    "token expired",
    "this voice server moved",
    "a voice token for another relay",
    "this voice server is full",
});

// What may follow known words in a sentence: a space, the end of a clause or of a bracket. A
// letter, a digit or another mark may carry on into a token ("kicked-Zk81"), so words followed by
// one are not the known words.
bool ends_words(char c) {
  return c == ' ' || c == '\n' || c == ';' || c == ',' || c == ')' || c == '"';
}

// The service's code for an error answer that names none: "http_" and the three digits of the
// status.
std::size_t status_code_at(std::string_view text) {
  constexpr std::string_view kPrefix = "http_";
  constexpr std::size_t kLength = kPrefix.size() + 3;
  if (text.size() < kLength || !text.starts_with(kPrefix)) return 0;
  if (!std::all_of(text.begin() + kPrefix.size(), text.begin() + kLength,
                   [](char c) { return c >= '0' && c <= '9'; })) {
    return 0;
  }
  return kLength;
}

}  // namespace

std::size_t known_server_words_at(std::string_view text) {
  const auto whole = [&](std::size_t length) { return length == text.size() || ends_words(text[length]); };
  std::size_t longest = status_code_at(text);
  if (longest > 0 && !whole(longest)) longest = 0;
  for (std::string_view words : kKnownWords) {
    if (words.size() > longest && text.starts_with(words) && whole(words.size())) longest = words.size();
  }
  return longest;
}

std::string server_words_for_log(std::string_view words) {
  if (words.empty() || known_server_words_at(words) == words.size()) return std::string(words);
  return std::string(kRedacted);
}

}  // namespace vantor
