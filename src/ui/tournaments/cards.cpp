/*
 * Turns tournament records into the texts shown on the list cards and in the foot note.
 * `state_badge`, `start_line_text`, `entry_count_text` and `you_badge` each produce one piece of a
 * card. `tournament_card_model` puts those pieces together into a `TournamentCard`.
 * `group_tournaments` splits a list into live, upcoming and recent tournaments, sorting and
 * trimming them before it builds the cards. `stale_note` turns a fetch time and an error into the
 * freshness line. Every result depends only on the arguments, `now` and the offset function that
 * is passed in.
 */
#include "ui/tournaments/cards.h"

#include <algorithm>
#include <cstdio>

#include "base/player_texts.h"
#include "core/tournaments/bracket.h"
#include "core/tournaments/local_time.h"
#include "ui/kit/text.h"

namespace vantor::ui::tournaments {
namespace {

// The separator goes in only once `out` is non-empty, so leading empty items add nothing: {"",
// "a", "b"} with " · " gives "a · b".
std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += separator;
    out += item;
  }
  return out;
}

// Zero-pads to at least two characters: 5 gives "05", 123 stays "123", and -5 gives "-5".
std::string two_digits(std::int64_t n) {
  char text[24];
  std::snprintf(text, sizeof text, "%02lld", static_cast<long long>(n));
  return text;
}

// The personal badge. There is none without `t.me`. A player with an entry gets a badge from the
// entry's state; anyone else gets one only when they may sign up, or when sign-up is open and the
// service's reason code is one of those known below.
std::optional<ToneText> you_badge(const Tournament& t, std::int64_t now) {
  if (!t.me) return std::nullopt;
  const TournamentMe& me = *t.me;
  if (me.entry_id) {
    // An entry whose state can't be worked out gets no badge.
    const std::optional<EntryState> state = entry_state(t);
    if (!state) return std::nullopt;
    switch (*state) {
      case EntryState::In: {
        if (me.can_check_in) return ToneText{"CHECK IN NOW", Tone::Warn};
        // The match counts as on when the series' `live` field is set or its state is Live.
        const bool on = me.series && (me.series->live || me.series->state == SeriesState::Live);
        return on ? ToneText{"YOUR MATCH IS ON", Tone::Warn} : ToneText{"YOU\u2019RE IN", Tone::Accent};
      }
      case EntryState::Out:
        return ToneText{"YOU\u2019RE OUT", Tone::Muted};
      case EntryState::NoCheckIn:
        return ToneText{"OUT \u00b7 DIDN\u2019T CHECK IN", Tone::Warn};
      case EntryState::Winner:
        return ToneText{"YOU WON", Tone::Ok};
    }
    return std::nullopt;
  }
  // Permission to sign up is checked before whether sign-up is open, so the service's flag alone
  // is enough.
  if (me.can_sign_up) return ToneText{"YOU CAN SIGN UP", Tone::Ok};
  if (!signup_is_open(t, now)) return std::nullopt;
  // Reason codes have to match exactly; an unknown or empty `why_not` gives no badge.
  static constexpr std::pair<std::string_view, std::string_view> kReasons[] = {
      {"no_team", "YOU NEED A TEAM"},     {"not_captain", "YOUR OWNER OR AN OFFICER SIGNS UP"},
      {"wrong_region", "ANOTHER REGION"}, {"team_too_small", "YOUR TEAM IS TOO SMALL"},
      {"tournament_full", "FULL"},
  };
  for (const auto& [code, text] : kReasons) {
    if (me.why_not == code) return ToneText{std::string(text), Tone::Muted};
  }
  return std::nullopt;
}

}  // namespace

bool signup_is_open(const Tournament& t, std::int64_t now) {
  // When the service sends its own open flag, that flag wins over the state and the clock.
  if (t.signup_open) return *t.signup_open;
  // A closing time of zero or less means there is none. With `signup_closes_at` 1000, `now` 999 is
  // open and `now` 1000 is closed.
  return t.state == TournamentState::SignUp && (t.signup_closes_at <= 0 || now < t.signup_closes_at);
}

ToneText state_badge(const Tournament& t, std::int64_t now) {
  switch (t.state) {
    case TournamentState::SignUp:
      return signup_is_open(t, now) ? ToneText{"SIGN-UP OPEN", Tone::Ok} : ToneText{"SIGN-UP CLOSED", Tone::Muted};
    case TournamentState::CheckIn:
      return {"CHECK-IN OPEN", Tone::Accent};
    case TournamentState::Live:
      return {"LIVE", Tone::Warn};
    case TournamentState::Finished:
      return {"FINISHED", Tone::Muted};
    case TournamentState::Cancelled:
      return {"CANCELLED", Tone::Danger};
    case TournamentState::Other:
      // Other falls through to the text below, built from `other_state`.
      break;
  }
  if (t.other_state.empty()) return {"COMING UP", Tone::Muted};
  std::string text = t.other_state;
  // Underscores become spaces before the text is upper-cased: "a_b" reads "A B".
  std::ranges::replace(text, '_', ' ');
  return {to_upper(text), Tone::Muted};
}

std::string countdown_text(std::int64_t seconds) {
  // The branch is chosen from the raw `seconds`, but the numbers come from the clamped `s`. So
  // 90061 gives "1 D 1 H", 3600 gives "1 H 00 MIN", and -30 gives "0:00".
  const std::int64_t s = std::max<std::int64_t>(seconds, 0);
  if (seconds >= 86400) {
    return std::to_string(s / 86400) + " D " + std::to_string(s % 86400 / 3600) + " H";
  }
  if (seconds < 3600) return std::to_string(s / 60) + ":" + two_digits(s % 60);
  return std::to_string(s / 3600) + " H " + two_digits(s % 3600 / 60) + " MIN";
}

std::string start_line_text(const Tournament& t, std::int64_t now) {
  // During sign-up the count runs to check-in first. A `checkin_at` of 0, or one already past,
  // falls through to the countdown to the start.
  if (t.state == TournamentState::SignUp && now < t.checkin_at) {
    return "CHECK-IN OPENS IN " + countdown_text(t.checkin_at - now);
  }
  if (t.state == TournamentState::SignUp || t.state == TournamentState::CheckIn) {
    // The start time has passed but the state hasn't moved on yet.
    if (now >= t.starts_at) return "STARTING\u2026";
    return "STARTS IN " + countdown_text(t.starts_at - now);
  }
  // Live, finished, cancelled and other states have no start line.
  return {};
}

std::string entry_count_text(const Tournament& t) {
  // The singular is used only for exactly one entry with no cap: 1 entry with `max` 8 reads "1 / 8
  // teams".
  const bool one = t.entries == 1 && t.max == 0;
  const std::string word = t.team ? (one ? "team" : "teams") : (one ? "player" : "players");
  if (t.max != 0) return std::to_string(t.entries) + " / " + std::to_string(t.max) + " " + word;
  return std::to_string(t.entries) + " " + word;
}

TournamentCard tournament_card_model(const Tournament& t, std::int64_t now, const OffsetFn& offset) {
  TournamentCard card;
  card.id = t.id;
  card.name = t.name;
  card.mode_label = to_upper(t.mode_label);
  const ToneText badge = state_badge(t, now);
  card.badge = badge.text;
  card.badge_tone = badge.tone;

  // The offset is taken at the start moment itself, so the shown time uses that moment's local
  // offset rather than today's.
  const std::int64_t start_offset = offset(t.starts_at);
  const bool over = t.state == TournamentState::Finished || t.state == TournamentState::Cancelled;
  std::vector<std::string> meta;
  // Live cards say when they started, finished or cancelled ones add the year, and all other
  // states show the plain date and time.
  if (t.state == TournamentState::Live) {
    meta.push_back("Started " + format_date_time(t.starts_at, start_offset));
  } else if (over) {
    meta.push_back(format_date_time_year(t.starts_at, start_offset));
  } else {
    meta.push_back(format_date_time(t.starts_at, start_offset));
  }
  if (!over) {
    // A `final_best_of` below 2 is treated as a single-game final, so the best-of clause is left
    // out.
    meta.push_back(t.final_best_of < 2 ? "Single elimination"
                                       : "Single elimination, final best of " + std::to_string(t.final_best_of));
  }
  meta.push_back(entry_count_text(t));
  // The region is added only when `region_label` gives a non-empty text.
  if (std::string region = region_label(t); !region.empty()) meta.push_back(std::move(region));
  card.meta_line = join(meta, kDot);

  // The first matching case wins. Finished with no winner, and cancelled for any note but
  // "too_few", fall through to `start_line_text`, which is empty for those states.
  if (t.state == TournamentState::Live) {
    card.status_line = "OPEN THE BRACKET";
  } else if (t.state == TournamentState::Finished && !t.winner.empty()) {
    card.status_line = "WON BY " + to_upper(t.winner);
  } else if (t.state == TournamentState::Cancelled && t.note == "too_few") {
    card.status_line = "TOO FEW CHECKED IN";
  } else {
    card.status_line = start_line_text(t, now);
  }
  if (std::optional<ToneText> you = you_badge(t, now)) {
    card.you_badge = std::move(you->text);
    card.you_tone = you->tone;
  }
  return card;
}

TournamentGroups group_tournaments(std::span<const Tournament> list, std::int64_t now, const OffsetFn& offset) {
  std::vector<const Tournament*> live;
  std::vector<const Tournament*> upcoming;
  std::vector<const Tournament*> recent;
  // Every state other than Live, Finished and Cancelled goes to upcoming, Other included.
  for (const Tournament& t : list) {
    switch (t.state) {
      case TournamentState::Live:
        live.push_back(&t);
        break;
      case TournamentState::Finished:
      case TournamentState::Cancelled:
        recent.push_back(&t);
        break;
      default:
        upcoming.push_back(&t);
        break;
    }
  }
  // Stable sorts keep the input order among equal start times. Upcoming runs soonest first and
  // recent runs newest first; live keeps the order of the list.
  std::ranges::stable_sort(upcoming, std::less{}, [](const Tournament* t) { return t->starts_at; });
  std::ranges::stable_sort(recent, std::greater{}, [](const Tournament* t) { return t->starts_at; });
  // The cut comes after the sort, so the `kRecentCut` newest remain.
  if (recent.size() > kRecentCut) recent.resize(kRecentCut);

  TournamentGroups groups;
  const auto cards = [&](const std::vector<const Tournament*>& from, std::vector<TournamentCard>& to) {
    for (const Tournament* t : from) to.push_back(tournament_card_model(*t, now, offset));
  };
  cards(live, groups.live);
  cards(upcoming, groups.upcoming);
  cards(recent, groups.recent);
  return groups;
}

std::string age_in_sentence(std::int64_t then, std::int64_t now) {
  std::string text = age_text(then, now);
  // Only an ASCII capital A–Z in the first position is lowered; any other first character is left
  // as it is.
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

ToneText stale_note(std::int64_t fetch_time, const std::string& error, std::int64_t now,
                    const std::optional<std::string>& offset_text) {
  if (!error.empty()) {
    // A `fetch_time` below 1 means nothing has been fetched yet, so there is no age to quote and
    // only the error with a retry note is shown.
    if (fetch_time < 1) return {error + ". Trying again in a moment.", Tone::Warn};
    return {"Couldn\u2019t refresh: this is from " + age_in_sentence(fetch_time, now) + ". " + error + ".", Tone::Warn};
  }
  if (fetch_time < 1) return {"Loading\u2026", Tone::Muted};
  std::string text = "Updated " + age_in_sentence(fetch_time, now);
  // The time-zone note is added only on the error-free path, and only when `offset_text` is given.
  if (offset_text) text += " \u00b7 times are in this PC\u2019s time zone (" + *offset_text + ")";
  return {text, Tone::Muted};
}

}  // namespace vantor::ui::tournaments
