/*
 * Builds the texts of a tournament's detail page, above all the "your part" panel.
 * `your_part_panel` branches on sign-in state: a waiting line while checking, sign-in prompts when
 * signed out, `entry_part` when the user's own entry is in `page.entries`, and otherwise a sign-up
 * offer or the eligibility message. The panel collects toned lines, one optional primary button
 * and extra buttons, each carrying a `PanelAction`. The remaining functions give the match line,
 * subtitle, live-game count, roster text and English ordinals that the panel and the page use.
 */
#include "ui/tournaments/detail.h"

#include <algorithm>

#include "core/tournaments/bracket.h"
#include "core/tournaments/local_time.h"
#include "core/tournaments/messages.h"

namespace vantor::ui::tournaments {
namespace {

// Joins the names with ", " in the given order; no members gives an empty string.
std::string names(const std::vector<const RosterMember*>& members) {
  std::string out;
  for (const RosterMember* m : members) {
    if (!out.empty()) out += ", ";
    out += m->name;
  }
  return out;
}

bool is_over(const Tournament& t) {
  return t.state == TournamentState::Finished || t.state == TournamentState::Cancelled;
}

// A series counts as live when its `live` field holds a value or its state is Live.
bool is_live(const Series& s) {
  return s.live.has_value() || s.state == SeriesState::Live;
}

// Only the first matching case adds anything. Open sign-up is checked before the SignUp state, so
// that state reaches the "closed" line only when `signup_is_open` is false. Live, Finished and
// Cancelled add nothing.
void signed_out_part(const Tournament& t, std::int64_t now, YourPart& part) {
  if (signup_is_open(t, now)) {
    part.lines.push_back({t.team ? "Sign in to sign your team up. " + t.mode_label +
                                       " is for teams: the owner or an officer signs the team up with its players."
                                 : "Sign in to sign yourself up.",
                          Tone::Accent});
    part.primary = PanelButton{"SIGN IN TO SIGN UP", PanelAction::GoSignIn};
  } else if (t.state == TournamentState::SignUp) {
    part.lines.push_back({"Sign-up is closed. Sign in to see your part.", Tone::Muted});
    part.primary = PanelButton{"SIGN IN", PanelAction::GoSignIn};
  } else if (t.state == TournamentState::CheckIn) {
    part.lines.push_back({"Check-in is open. Sign in to check in.", Tone::Accent});
    part.primary = PanelButton{"SIGN IN TO CHECK IN", PanelAction::GoSignIn};
  } else if (t.state == TournamentState::Other) {
    part.lines.push_back({"Sign-up isn\u2019t open yet.", Tone::Muted});
  }
}

// Expects `t.me` to be set; `your_part_panel` only calls it after `own_entry` has found an entry,
// which needs `t.me`.
void entry_part(const TournamentPage& page, const TournamentEntry& e, std::int64_t, const OffsetFn& offset,
                YourPart& part) {
  const Tournament& t = page.tournament;
  const TournamentMe& me = *t.me;
  const std::string& label = e.label;
  // "out", "no_checkin" and "winner" are told apart; any other status, an empty one included,
  // reads as signed up.
  if (e.status == "out") {
    // A known place adds its ordinal: 3 gives "You’re out, placed 3rd."
    const std::string place = e.place ? ordinal_suffix(*e.place) : "";
    part.lines.push_back(
        {t.team ? "Your team " + label + " is out" + place + "." : "You\u2019re out" + place + ".", Tone::Muted});
  } else if (e.status == "no_checkin") {
    part.lines.push_back({t.team ? "Your team " + label + " didn\u2019t check in in time, so it is out."
                                 : "You didn\u2019t check in in time, so you\u2019re out.",
                          Tone::Warn});
  } else if (e.status == "winner") {
    part.lines.push_back({t.team ? label + " won this tournament." : "You won this tournament.", Tone::Ok});
  } else {
    const std::string seed = e.seed ? ", seed " + std::to_string(*e.seed) : "";
    part.lines.push_back(
        {t.team ? "Your team " + label + " is signed up" + seed + "." : "You\u2019re signed up" + seed + ".",
         Tone::Ok});
  }
  // Past this point only entries still in play matter, meaning an empty status or "in" in a
  // tournament that isn't over; all others get just the status line above.
  if (is_over(t) || (!e.status.empty() && e.status != "in")) return;

  if (t.team && !me.on_roster)
    part.lines.push_back({"You\u2019re not on your team\u2019s roster for it.", Tone::Muted});

  switch (t.state) {
    case TournamentState::CheckIn: {
      if (t.team) {
        // `checked` counts everyone checked in, subs included, while `still` lists only starters
        // who haven't checked in. For example, with `size` 5 and three starters plus one sub
        // checked in, the line reads "4 of 5 players checked in." followed by the two missing
        // starters.
        std::size_t checked = 0;
        std::vector<const RosterMember*> still;
        for (const RosterMember& m : e.roster) {
          if (m.checked_in) ++checked;
          if (!m.checked_in && !m.sub) still.push_back(&m);
        }
        std::string line = std::to_string(checked) + " of " + std::to_string(t.size) + " players checked in.";
        if (!still.empty()) line += " Still to check in: " + names(still) + ".";
        // The tone follows the entry's own `checked_in` flag, not the count.
        part.lines.push_back({line, e.checked_in ? Tone::Ok : Tone::Warn});
      }
      // Being able to check in takes precedence over already being checked in.
      if (me.can_check_in) {
        part.lines.push_back({"Check in now: not checked in by the start (" +
                                  format_clock_time(t.starts_at, offset(t.starts_at)) + ") means out.",
                              Tone::Warn});
        part.primary = PanelButton{"CHECK IN", PanelAction::CheckInNow};
      } else if (me.checked_in) {
        part.lines.push_back({"You\u2019re checked in. Keep the game open: your first match starts by itself at " +
                                  format_clock_time(t.starts_at, offset(t.starts_at)) + ".",
                              Tone::Ok});
      }
      break;
    }
    case TournamentState::Live:
      if (!me.series) {
        part.lines.push_back({"Waiting for your next match.", Tone::Muted});
      } else {
        part.lines.push_back(
            {your_match_line(page, *me.series, e.id), is_live(*me.series) ? Tone::Warn : Tone::Accent});
      }
      part.lines.push_back(
          {"Your matches start by themselves: keep the game open and it takes you there. The roster is locked now.",
           Tone::Muted});
      break;
    case TournamentState::SignUp:
    case TournamentState::Other:
      if (t.team) part.lines.push_back({"Roster: " + roster_text(e) + ".", Tone::Muted});
      // The check-in line appears only for roster members, and only when there is a positive
      // check-in time to show.
      if (me.on_roster && t.checkin_at > 0) {
        part.lines.push_back({"Check-in opens " + format_date_time(t.checkin_at, offset(t.checkin_at)) + ": " +
                                  (t.team ? "everyone on the roster checks in," : "check in") +
                                  " in the game, on the website or here.",
                              Tone::Muted});
      }
      break;
    default:
      break;
  }

  // Roster and withdraw controls are offered only before the start, in sign-up or check-in. They
  // go to managers; team members who can't manage get a line saying who can.
  if (t.state == TournamentState::SignUp || t.state == TournamentState::CheckIn) {
    if (me.manages) {
      if (t.team) part.buttons.push_back({"EDIT ROSTER", PanelAction::OpenRoster});
      part.buttons.push_back({"WITHDRAW", PanelAction::OpenWithdraw});
    } else if (t.team) {
      part.lines.push_back(
          {"Only your team\u2019s owner or an officer can change the roster or withdraw the team.", Tone::Muted});
    }
  }
}

}  // namespace

// Returns the entry in `page.entries` whose id equals `me.entry_id`. It gives nullptr without
// `me`, without an entry id, or when no entry in the list has that id.
const TournamentEntry* own_entry(const TournamentPage& page) {
  const Tournament& t = page.tournament;
  if (!t.me || !t.me->entry_id) return nullptr;
  const auto it = std::ranges::find(page.entries, *t.me->entry_id, &TournamentEntry::id);
  return it == page.entries.end() ? nullptr : &*it;
}

YourPart your_part_panel(const TournamentPage& page, SignInState sign_in, std::int64_t now, const OffsetFn& offset) {
  const Tournament& t = page.tournament;
  YourPart part;
  switch (sign_in) {
    case SignInState::Checking:
      // The waiting line is left out once the tournament is live or over.
      if (t.state != TournamentState::Live && !is_over(t)) {
        part.lines.push_back({"One moment: checking your saved sign-in.", Tone::Muted});
      }
      return part;
    case SignInState::SignedOut:
      signed_out_part(t, now, part);
      return part;
    case SignInState::SignedIn:
      break;
  }
  // The user is signed in but their part hasn't arrived yet; nothing is said once the tournament
  // is over.
  if (!t.me) {
    if (!is_over(t)) part.lines.push_back({"One moment: loading your part.", Tone::Muted});
    return part;
  }
  if (const TournamentEntry* e = own_entry(page)) {
    entry_part(page, *e, now, offset, part);
    return part;
  }
  const TournamentMe& me = *t.me;
  // A team's offer names the subs only when `subs` isn't zero: size 5 with subs 2 reads "5 players
  // and up to 2 subs".
  if (me.can_sign_up && t.team) {
    const std::string size = t.subs != 0
                                 ? std::to_string(t.size) + " players and up to " + std::to_string(t.subs) + " subs"
                                 : std::to_string(t.size) + " players";
    part.lines.push_back(
        {"Sign your team up with its players: " + size + ". Everyone on the roster checks in before the start.",
         Tone::Accent});
    part.primary = PanelButton{"SIGN UP YOUR TEAM", PanelAction::OpenTeamSignUp};
  } else if (me.can_sign_up) {
    part.lines.push_back({"Sign yourself up. Check in before the start.", Tone::Accent});
    part.primary = PanelButton{"SIGN UP", PanelAction::OpenSignUp};
  } else if (t.state == TournamentState::SignUp || t.state == TournamentState::CheckIn ||
             t.state == TournamentState::Other) {
    part.lines.push_back({signup_eligibility_message(me.why_not, t), Tone::Muted});
  }
  return part;
}

// The round's name is the first entry of `page.bracket` with the same round number; without one,
// the line leaves the round out.
std::string your_match_line(const TournamentPage& page, const Series& s, std::int64_t entry_id) {
  std::optional<std::string> round;
  for (const BracketRound& r : page.bracket) {
    if (r.round == s.round) {
      round = r.name;
      break;
    }
  }
  // The user is taken to be side B only when `b` equals `entry_id`; in every other case, even when
  // the id matches neither side, they are read as side A.
  const bool side_b = s.b && *s.b == entry_id;
  std::string line;
  if (s.a && s.b) {
    // Both sides must be known before the opponent is named; the label comes from the other side.
    const std::string opponent = series_side_label(page, s, side_b ? SeriesSide::A : SeriesSide::B);
    line = round ? "Your match: " + *round + ", against " + opponent : "Your match: against " + opponent;
  } else {
    line = round ? "Your match: " + *round + ", your opponent is still to come"
                 : "Your match: your opponent is still to come";
  }
  // A score appears only for a best of 2 or more, and it is swapped for side B: wins {2, 1} seen
  // from side B read "1–2 in a best of 3".
  if (s.best_of >= 2) {
    const std::int32_t mine = side_b ? s.wins.second : s.wins.first;
    const std::int32_t theirs = side_b ? s.wins.first : s.wins.second;
    line += std::string(kDot) + std::to_string(mine) + "\u2013" + std::to_string(theirs) + " in a best of " +
            std::to_string(s.best_of);
  }
  // A series that isn't live ends with "starting soon" when its state is Ready, and with a plain
  // full stop otherwise.
  if (!is_live(s)) {
    line += s.state == SeriesState::Ready ? " \u00b7 starting soon: keep the game open." : ".";
  } else {
    line += " \u00b7 on now: open the game.";
  }
  return line;
}

std::string detail_subtitle_text(const Tournament& t, std::int64_t, const OffsetFn& offset) {
  // A cancelled tournament's subtitle is only its reason, with no date or counts.
  if (t.state == TournamentState::Cancelled) {
    return t.note == "too_few" ? "Cancelled: fewer than two entries checked in." : "Cancelled by staff.";
  }
  const std::string when = format_date_time_year(t.starts_at, offset(t.starts_at));
  // Live reads "Started", Finished reads "Played", and every other state reads "Starts".
  std::string text = t.state == TournamentState::Live       ? "Started " + when
                     : t.state == TournamentState::Finished ? "Played " + when
                                                            : "Starts " + when;
  text += std::string(kDot) + entry_count_text(t);
  if (const std::string region = region_label(t); !region.empty()) text += std::string(kDot) + region + " only";
  if (!t.winner.empty()) text += std::string(kDot) + "won by " + t.winner;
  return text;
}

// Counts live series across `page.rounds`, skipping empty slots. It returns an empty string when
// none are live and uses the singular for exactly one.
std::string games_on_now_text(const TournamentPage& page) {
  std::size_t n = 0;
  for (const BracketRound& r : page.rounds) {
    for (const std::optional<Series>& s : r.series) {
      if (s && is_live(*s)) ++n;
    }
  }
  if (n == 0) return {};
  return n == 1 ? "1 GAME ON NOW" : std::to_string(n) + " GAMES ON NOW";
}

std::string roster_text(const TournamentEntry& entry) {
  std::vector<const RosterMember*> starters;
  std::vector<const RosterMember*> subs;
  // Splits the roster into starters and subs, each keeping roster order; the subs part is added
  // only when there is at least one sub.
  for (const RosterMember& m : entry.roster) (m.sub ? subs : starters).push_back(&m);
  if (subs.empty()) return names(starters);
  return names(starters) + "; subs: " + names(subs);
}

// The teens take "th" through the check on `n % 100`: 1 gives st, 11 gives th, 21 gives st, and
// 112 gives th. Negative numbers always give "th", because `%` keeps the sign.
std::string ordinal_ending(std::int32_t n) {
  const std::int32_t last = n % 10;
  const std::int32_t tens = n % 100;
  if (last == 1 && tens != 11) return "st";
  if (last == 2 && tens != 12) return "nd";
  if (last == 3 && tens != 13) return "rd";
  return "th";
}

// Builds the clause appended to an "out" line: 2 gives ", placed 2nd".
std::string ordinal_suffix(std::int32_t n) {
  return ", placed " + std::to_string(n) + ordinal_ending(n);
}

}  // namespace vantor::ui::tournaments
