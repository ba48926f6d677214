/*
 * Checks the sentences shown to players for ApiError values: the error for a tournament action,
 * the sign-up eligibility text, the server status line, the success line and the team-listing
 * error. refused() builds a server answer with a code, a status and an optional JSON body, and
 * most cases run as tables or parameterised rows. The rows show what feeds each sentence: the
 * error code first, then fields from the answer body, then the Tournament if one is given, then
 * fallbacks by HTTP status. Apostrophes in the texts are the typographic U+2019, so a plain ASCII
 * quote in an expected string would not match.
 */
#include "core/tournaments/messages.h"

#include <gtest/gtest.h>

#include <string>

#include "core/tournaments/local_time.h"
#include "support/printers.h"

namespace vantor::test {
namespace messages_test {

// The code goes both into the ApiError and under "error" in the body. The defaults are status 409
// and an empty object. A body passed in keeps its other fields, such as size, subs, name or
// checkin_at.
ApiError refused(const std::string& code, std::uint16_t status = 409, json::Value body = json::Value::object()) {
  body["error"] = code;
  return ApiError::answer(code, std::move(body), status);
}

// kDuel is a solo EU event and kFiveStack a team NA event with two subs. kUnlabelled has neither a
// mode label nor a region, so it reaches the generic fallbacks.
const Tournament kDuel{.mode_label = "1v1", .team = false, .size = 1, .subs = 0, .region = "EU"};
const Tournament kFiveStack{.mode_label = "5v5", .team = true, .size = 5, .subs = 2, .region = "NA"};
const Tournament kUnlabelled{.team = true, .size = 5, .subs = 2};

struct ErrorCase {
  const char* name;
  ApiError error;
  TournamentAction action;
  std::optional<Tournament> tournament;
  const char* text;
};
// Lets gtest print only the case name for a failing row instead of dumping the struct's bytes.
void PrintTo(const ErrorCase& c, std::ostream* out) {
  *out << c.name;
}

class TournamentErrorMessage : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(TournamentErrorMessage, GivesThePlayersSentence) {
  const ErrorCase& c = GetParam();
  // The tournament is optional; rows with std::nullopt show the text built from the body alone or
  // from fixed defaults.
  EXPECT_EQ(tournament_error_message(c.error, c.action, c.tournament), c.text);
}

constexpr auto kSignUp = TournamentAction::SignUp;
constexpr auto kWithdraw = TournamentAction::Withdraw;
constexpr auto kRoster = TournamentAction::Roster;
constexpr auto kCheckIn = TournamentAction::CheckIn;

// Some rows pin less obvious rules. Body size and subs win over the tournament, even when a body
// subs of 0 or -1 drops the subs clause, and with neither source the size is 1. A blank name in
// the body falls back to the region or to "another region". Unknown codes are sorted by status:
// 401 asks to sign in, 503 reports a server problem, and other statuses show the code in
// parentheses. The code "network" reads as a lost connection even inside a 400 answer.
const ErrorCase kErrorCases[] = {
    {"transport_failure", ApiError::message("Timed out"), kSignUp, kDuel,
     "Can’t reach the server. Check your connection and try again."},
    {"banned", refused("banned", 403), kSignUp, kDuel, "This account is banned, so it can’t take part."},
    {"no_team", refused("no_team"), kSignUp, kFiveStack,
     "5v5 is for teams. Make a team or join one, in the game or on the website, to sign up."},
    {"no_team_unlabelled", refused("no_team"), kSignUp, kUnlabelled,
     "This tournament is for teams. Make a team or join one, in the game or on the website, to sign up."},
    {"bad_roster_from_body", refused("bad_roster", 400, {{"size", 5}, {"subs", 2}}), kRoster, std::nullopt,
     "Pick exactly 5 players and at most 2 subs."},
    {"bad_roster_body_without_subs_allowed", refused("bad_roster", 400, {{"size", 5}, {"subs", 0}}), kRoster,
     kFiveStack, "Pick exactly 5 players."},
    {"bad_roster_negative_subs", refused("bad_roster", 400, {{"subs", -1}}), kRoster, kFiveStack,
     "Pick exactly 5 players."},
    {"bad_roster_from_tournament", refused("bad_roster", 400), kRoster, kFiveStack,
     "Pick exactly 5 players and at most 2 subs."},
    {"bad_roster_without_tournament", refused("bad_roster", 400), kRoster, std::nullopt, "Pick exactly 1 players."},
    {"not_captain_sign_up", refused("not_captain", 403), kSignUp, kFiveStack,
     "Only your team’s owner or an officer can sign the team up."},
    {"not_captain_withdraw", refused("not_captain", 403), kWithdraw, kFiveStack,
     "Only your team’s owner or an officer can change the roster or withdraw the team."},
    {"not_in_team", refused("not_in_team"), kRoster, kFiveStack,
     "Someone on the roster isn’t in your team any more. Pick the roster again."},
    {"maintenance", refused("maintenance", 503), kCheckIn, kFiveStack,
     "Maintenance: this is closed for now. Try again later."},
    {"wrong_region_named", refused("wrong_region", 403, {{"name", "Vex"}}), kSignUp, kFiveStack,
     "Vex plays in another region than this tournament."},
    {"wrong_region_eu", refused("wrong_region", 403), kSignUp, kDuel, "This tournament is for players in Europe."},
    {"wrong_region_none", refused("wrong_region", 403, {{"name", " "}}), kSignUp, kUnlabelled,
     "This tournament is for another region."},
    {"verify_email", refused("verify_email", 403), kSignUp, kDuel,
     "Verify your email address to take part: open the link in the mail we sent you, or ask for a new one on your "
     "account page on the website."},
    {"rate_limited", refused("rate_limited", 429), kSignUp, kDuel,
     "Too many tries in a short time. Wait a moment, then try again."},
    {"signup_closed", refused("signup_closed"), kSignUp, kDuel, "Sign-up is closed."},
    {"roster_closed", refused("roster_closed"), kRoster, kFiveStack,
     "The roster can’t change any more: the tournament has started."},
    {"not_on_roster", refused("not_on_roster"), kCheckIn, kFiveStack, "You’re not on a roster in this tournament."},
    {"not_signed_up_duel", refused("not_signed_up"), kWithdraw, kDuel, "You’re not signed up."},
    {"not_signed_up_team", refused("not_signed_up"), kWithdraw, kFiveStack, "Your team isn’t signed up."},
    {"not_signed_up_unknown", refused("not_signed_up"), kWithdraw, std::nullopt, "Your team isn’t signed up."},
    {"not_signed_in", ApiError::answer("not_signed_in", nullptr, 401), kCheckIn, kDuel, "Sign in first."},
    {"team_too_small", refused("team_too_small"), kSignUp, kFiveStack,
     "Your team doesn’t have enough players for this mode: it takes 5."},
    {"checkin_closed", refused("checkin_closed"), kCheckIn, kDuel, "Check-in is closed."},
    {"tournament_full", refused("tournament_full"), kSignUp, kDuel, "The tournament is full."},
    {"checkin_not_open_without_time", refused("checkin_not_open", 409, {{"checkin_at", 0}}), kCheckIn, kDuel,
     "Check-in isn’t open yet."},
    {"already_signed_up", refused("already_signed_up"), kSignUp, kDuel, "You’re already signed up."},
    {"tournament_started", refused("tournament_started"), kWithdraw, kDuel,
     "The tournament has started: you can’t withdraw now."},
    {"no_such_tournament", refused("no_such_tournament", 404), kSignUp, kDuel,
     "There’s no such tournament (any more)."},
    {"team_in_tournament", refused("team_in_tournament"), kSignUp, kFiveStack,
     "Your team is in a tournament: nobody can join or leave it until it’s out or the tournament is over."},
    {"player_already_entered_named", refused("player_already_entered", 409, {{"name", "Haldor"}}), kSignUp, kFiveStack,
     "Haldor is already entered in this tournament."},
    {"player_already_entered_unnamed", refused("player_already_entered"), kSignUp, kFiveStack,
     "One of the players is already entered in this tournament."},
    {"unknown_code_401", refused("token_gone", 401), kSignUp, kDuel, "Your session ended. Sign in again."},
    {"unknown_code_503", refused("overloaded", 503), kSignUp, kDuel,
     "The server has a problem right now. Try again in a minute."},
    {"unknown_code_409", refused("odd_state", 409), kSignUp, kDuel,
     "That didn’t work (odd_state). Try again in a moment."},
    {"code_network_in_an_answer", refused("network", 400), kSignUp, kDuel,
     "Can’t reach the server. Check your connection and try again."},
};

// gtest adds each name to the test's name, so the names must be unique and made only of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, TournamentErrorMessage, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The opening time is shown on the player's clock, with the offset in force at that moment.
TEST(TournamentErrorMessage, CheckInNotOpenNamesTheOpeningTime) {
  const std::int64_t at = 1'734'167'100;  // Sat 14 Dec 2024 09:05 UTC
  // The expected text is built from the same formatting calls, so it holds under any TZ on the
  // test machine. The offset is the one in force at the opening moment, not at the current time.
  const std::string expected = "Check-in isn’t open yet: it opens " + format_date_time(at, local_utc_offset(at)) + ".";
  EXPECT_EQ(tournament_error_message(refused("checkin_not_open", 409, {{"checkin_at", at}}), kCheckIn, kDuel),
            expected);
}

struct EligibilityCase {
  const char* code;
  Tournament tournament;
  const char* text;
};

// Codes are matched exactly, so the empty code and "Signup_Closed" both fall back to the generic
// sentence. NA is spelled out, an unknown region code such as OCE is shown as written, and for
// shared codes the texts equal those of tournament_error_message.
TEST(SignupEligibilityMessage, Table) {
  const EligibilityCase cases[] = {
      {"no_team", kFiveStack, "5v5 is for teams. Make a team or join one, in the game or on the website, to sign up."},
      {"not_captain", kFiveStack, "Only your team’s owner or an officer can sign the team up."},
      {"wrong_region", kFiveStack, "This tournament is for players in North America."},
      {"wrong_region", Tournament{.region = "OCE"}, "This tournament is for players in OCE."},
      {"wrong_region", kUnlabelled, "This tournament is for another region."},
      {"signup_closed", kDuel, "Sign-up is closed."},
      {"team_too_small", kFiveStack, "Your team doesn’t have enough players for this mode: it takes 5."},
      {"tournament_full", kDuel, "The tournament is full."},
      {"already_signed_up", kDuel, "You’re already signed up."},
      {"", kDuel, "You can’t sign up right now."},
      {"Signup_Closed", kDuel, "You can’t sign up right now."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(signup_eligibility_message(c.code, c.tournament), c.text);
  }
}

TEST(TournamentServerStatusText, Table) {
  // A transport failure with no answer reads as the server not answering. The code maintenance is
  // recognised whatever the status. Other codes are shown in parentheses, except in the 502 row.
  EXPECT_EQ(tournament_server_status_text(ApiError::message("Timed out")), "The server isn’t answering");
  EXPECT_EQ(tournament_server_status_text(refused("maintenance", 503)), "The server is down for maintenance");
  EXPECT_EQ(tournament_server_status_text(refused("maintenance", 400)), "The server is down for maintenance");
  EXPECT_EQ(tournament_server_status_text(refused("unreadable", 499)), "The server refused (unreadable)");
  EXPECT_EQ(tournament_server_status_text(refused("http_502", 502)), "The server has a problem right now");
}

// Only sign-up and withdraw depend on the team flag; roster and check-in give one text either way.
TEST(TournamentActionSuccessText, Table) {
  EXPECT_EQ(tournament_action_success_text(kSignUp, true), "Your team is signed up.");
  EXPECT_EQ(tournament_action_success_text(kSignUp, false), "You’re signed up.");
  EXPECT_EQ(tournament_action_success_text(kRoster, true), "The roster is saved.");
  EXPECT_EQ(tournament_action_success_text(kRoster, false), "The roster is saved.");
  EXPECT_EQ(tournament_action_success_text(kWithdraw, true),
            "Withdrawn. Your team is free again: players can join and leave it.");
  EXPECT_EQ(tournament_action_success_text(kWithdraw, false),
            "Withdrawn. You can sign up again while sign-up is open.");
  EXPECT_EQ(tournament_action_success_text(kCheckIn, true), "Checked in.");
  EXPECT_EQ(tournament_action_success_text(kCheckIn, false), "Checked in.");
}

TEST(TeamFetchErrorText, Table) {
  // A 503 with the code maintenance shows its code, as the 403 row does, and only the 502 row gets
  // the server-problem sentence. A plain message and the code network both read as no connection.
  const std::pair<ApiError, const char*> cases[] = {
      {ApiError::message("the answer couldn't be read"),
       "Can’t reach the server, so your team’s players can’t be listed. Try again."},
      {refused("network", 400), "Can’t reach the server, so your team’s players can’t be listed. Try again."},
      {refused("session_expired", 401), "Your session ended. Sign in again."},
      {refused("not_verified", 403), "Your team’s players couldn’t be listed (not_verified). Try again."},
      {refused("maintenance", 503), "Your team’s players couldn’t be listed (maintenance). Try again."},
      {refused("http_502", 502),
       "The server has a problem right now, so your team’s players can’t be listed. Try again in a minute."},
  };
  for (const auto& [error, text] : cases) {
    SCOPED_TRACE(error.describe());
    EXPECT_EQ(team_fetch_error_text(error), text);
  }
}

}  // namespace messages_test
}  // namespace vantor::test
