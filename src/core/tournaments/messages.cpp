/*
 * Builds the player's sentences for tournament refusals, refresh failures and actions that went
 * through. A failed action goes through `tournament_error_message`: an error with no answer is
 * treated as the code "network", and `coded_text` looks the code up. Only when that lookup finds
 * nothing does the HTTP status choose a general sentence, which names the unknown code. Sign-up
 * refusal codes share their wording with `signup_eligibility_message`, so a code reads the same
 * whether it comes from a refused action or from a tournament's why_not.
 */
#include "core/tournaments/messages.h"

#include "core/tournaments/bracket.h"
#include "core/tournaments/local_time.h"

namespace vantor {

std::string one_of_the_players() {
  return "One of the players";
}

std::string signup_eligibility_message(std::string_view code, const Tournament& tournament) {
  if (code == "no_team") {
    // An empty label, as in a defaulted tournament, falls back to a generic subject.
    const std::string label = tournament.mode_label.empty() ? "This tournament" : tournament.mode_label;
    return label + " is for teams. Make a team or join one, in the game or on the website, to sign up.";
  }
  if (code == "not_captain") return "Only your team’s owner or an officer can sign the team up.";
  if (code == "wrong_region") {
    // `region_label` may give an empty text; the sentence then names no region.
    const std::string region = region_label(tournament);
    if (region.empty()) return "This tournament is for another region.";
    return "This tournament is for players in " + region + ".";
  }
  if (code == "signup_closed") return "Sign-up is closed.";
  if (code == "team_too_small") {
    return "Your team doesn’t have enough players for this mode: it takes " + std::to_string(tournament.size) + ".";
  }
  if (code == "tournament_full") return "The tournament is full.";
  if (code == "already_signed_up") return "You’re already signed up.";
  // Any code not listed above, an empty one included, gets this sentence.
  return "You can’t sign up right now.";
}

namespace {

std::string bad_roster_text(const ApiError& error, const Tournament& tournament) {
  // The error's own figures come first; without a positive size the tournament's size is used, and
  // a size of 0 there becomes 1. Size 5 and subs 2 give "Pick exactly 5 players and at most 2
  // subs."
  std::int64_t size = error_number_field(error, "size").value_or(0);
  if (size <= 0) size = tournament.size == 0 ? 1 : tournament.size;
  const std::int64_t subs = error_number_field(error, "subs").value_or(tournament.subs);
  // Fewer than one sub drops the subs clause.
  if (subs < 1) return "Pick exactly " + std::to_string(size) + " players.";
  return "Pick exactly " + std::to_string(size) + " players and at most " + std::to_string(subs) + " subs.";
}

std::optional<std::string> named(const ApiError& error) {
  auto name = error_text_field(error, "name");
  // A missing name and an empty one are treated alike, so callers only need to check for nothing.
  if (!name || name->empty()) return std::nullopt;
  return name;
}

// The row of the code's table, if it has one.
std::optional<std::string> coded_text(std::string_view code, const ApiError& error, TournamentAction action,
                                      const Tournament& tournament) {
  if (code == "banned") return "This account is banned, so it can’t take part.";
  if (code == "network") return "Can’t reach the server. Check your connection and try again.";
  if (code == "bad_roster") return bad_roster_text(error, tournament);
  if (code == "not_captain") {
    // A refusal at sign-up means the player can't sign the team up, so the eligibility wording
    // fits; for other actions the refusal is about changing the roster or withdrawing.
    if (action == TournamentAction::SignUp) return signup_eligibility_message(code, tournament);
    return "Only your team’s owner or an officer can change the roster or withdraw the team.";
  }
  if (code == "not_in_team") return "Someone on the roster isn’t in your team any more. Pick the roster again.";
  if (code == "maintenance") return "Maintenance: this is closed for now. Try again later.";
  if (code == "wrong_region") {
    // A name in the error points at one roster player; without a name the tournament's region
    // sentence is used.
    if (auto name = named(error)) return *name + " plays in another region than this tournament.";
    return signup_eligibility_message(code, tournament);
  }
  if (code == "verify_email") {
    return "Verify your email address to take part: open the link in the mail we sent you, or ask for a new one on "
           "your account page on the website.";
  }
  if (code == "rate_limited") return "Too many tries in a short time. Wait a moment, then try again.";
  if (code == "roster_closed") return "The roster can’t change any more: the tournament has started.";
  if (code == "not_on_roster") return "You’re not on a roster in this tournament.";
  if (code == "not_signed_up") return tournament.team ? "Your team isn’t signed up." : "You’re not signed up.";
  if (code == "not_signed_in") return "Sign in first.";
  if (code == "checkin_closed") return "Check-in is closed.";
  if (code == "checkin_not_open") {
    // A missing or non-positive time drops the clause; otherwise the opening time is shown with
    // the offset in force at that moment, not the current one.
    const std::int64_t at = error_number_field(error, "checkin_at").value_or(0);
    if (at <= 0) return "Check-in isn’t open yet.";
    return "Check-in isn’t open yet: it opens " + format_date_time(at, local_utc_offset(at)) + ".";
  }
  if (code == "tournament_started") return "The tournament has started: you can’t withdraw now.";
  if (code == "no_such_tournament") return "There’s no such tournament (any more).";
  if (code == "team_in_tournament") {
    return "Your team is in a tournament: nobody can join or leave it until it’s out or the tournament is over.";
  }
  if (code == "player_already_entered") {
    return named(error).value_or(one_of_the_players()) + " is already entered in this tournament.";
  }
  if (code == "no_team" || code == "signup_closed" || code == "team_too_small" || code == "tournament_full" ||
      code == "already_signed_up") {
    return signup_eligibility_message(code, tournament);
  }
  // An unknown code gives nothing, so the caller can fall back on the status.
  return std::nullopt;
}

}  // namespace

std::string tournament_error_message(const ApiError& error, TournamentAction action,
                                     const std::optional<Tournament>& tournament) {
  const std::string_view code = error.is_answer() ? std::string_view(error.code) : std::string_view("network");
  // The coded text is checked first, so a known code takes precedence over any status, even 401 or
  // 5xx.
  if (auto text = coded_text(code, error, action, tournament.value_or(Tournament{}))) return *text;
  if (error.status == 401) return "Your session ended. Sign in again.";
  if (error.status >= 500) return "The server has a problem right now. Try again in a minute.";
  return "That didn’t work (" + std::string(code) + "). Try again in a moment.";
}

std::string tournament_server_status_text(const ApiError& error) {
  if (!error.is_answer()) return "The server isn’t answering";
  // Maintenance is checked before the status, so it reads as maintenance even with a 5xx status.
  if (error.code == "maintenance") return "The server is down for maintenance";
  if (error.status < 500) return "The server refused (" + error.code + ")";
  return "The server has a problem right now";
}

std::string tournament_action_success_text(TournamentAction action, bool team) {
  switch (action) {
    case TournamentAction::SignUp:
      return team ? "Your team is signed up." : "You’re signed up.";
    case TournamentAction::Roster:
      return "The roster is saved.";
    case TournamentAction::Withdraw:
      return team ? "Withdrawn. Your team is free again: players can join and leave it."
                  : "Withdrawn. You can sign up again while sign-up is open.";
    case TournamentAction::CheckIn:
      return "Checked in.";
  }
  // Reached only for a value outside the four named actions.
  return "Checked in.";
}

std::string team_fetch_error_text(const ApiError& error) {
  // An answered error with the code "network" is treated like no answer at all.
  if (!error.is_answer() || error.code == "network") {
    return "Can’t reach the server, so your team’s players can’t be listed. Try again.";
  }
  if (error.status == 401) return "Your session ended. Sign in again.";
  // Maintenance is grouped with the refusals, so its code is shown even when the status is 500 or
  // more.
  if (error.status < 500 || error.code == "maintenance") {
    return "Your team’s players couldn’t be listed (" + error.code + "). Try again.";
  }
  return "The server has a problem right now, so your team’s players can’t be listed. Try again in a minute.";
}

}  // namespace vantor
