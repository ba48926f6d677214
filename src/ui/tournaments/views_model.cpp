/*
 * Turns tournament records into what the detail page's tabs draw. series_box writes a bracket
 * box's status from the series' live phase, or else its note and state, and fills each side
 * through series_side_row; map_words makes the map name readable. bracket_layout places each
 * round's series in a column spread over the first round's height and adds connector strips to the
 * next round. bracket_content_size gives the area they need. entry_tag, roster_lines and
 * format_description give the entries' tags, roster tooltips and the rules' rows.
 */
#include "ui/tournaments/views_model.h"

#include <algorithm>
#include <cmath>

#include "core/tournaments/bracket.h"
#include "core/tournaments/local_time.h"
#include "ui/kit/text.h"
#include "ui/tournaments/detail.h"

namespace vantor::ui::tournaments {
SideRow series_side_row(const TournamentPage& page, const Series& s, SeriesSide side) {
  const bool is_a = side == SeriesSide::A;
  // An empty id means the side has no entrant yet; it sets missing and suppresses wins, winner and
  // loser.
  const std::optional<std::int64_t>& id = is_a ? s.a : s.b;
  const auto pick = [is_a](const ScorePair& p) { return is_a ? p.first : p.second; };
  SideRow row;
  row.label = series_side_label(page, s, side);
  // The running score shows only while a game is Playing. The stored score is used only with no
  // live record and a Live state, so during Veto or Warmup no score shows.
  if (s.live && s.live->phase == LivePhase::Playing) {
    row.score = std::to_string(pick(s.live->score));
  } else if (!s.live && s.state == SeriesState::Live && s.score) {
    row.score = std::to_string(pick(*s.score));
  }
  // Wins show for multi-game series, or for a best-of-1 once it is done, but never for a bye.
  if (id && s.note != "bye" && (s.best_of >= 2 || s.state == SeriesState::Done)) {
    row.wins = std::to_string(pick(s.wins));
  }
  row.missing = !id;
  row.winner = s.winner && id && *s.winner == *id;
  // winner is set as soon as the winner id matches, but loser also needs Done, so an undecided
  // series marks no loser.
  row.loser = s.state == SeriesState::Done && s.winner && id && *s.winner != *id;
  return row;
}

SeriesBox series_box(const TournamentPage& page, const Series& s) {
  SeriesBox box;
  // best is empty for a best-of-1, so the final fallback status is blank for a plain single-game
  // series that is not live or ready.
  const std::string best = s.best_of >= 2 ? "BEST OF " + std::to_string(s.best_of) : "";
  if (s.live) {
    const std::string game =
        s.best_of >= 2 ? " \u00b7 GAME " + std::to_string(s.live->game) + " OF " + std::to_string(s.best_of) : "";
    const std::string map = s.live->map.empty() ? "" : " \u00b7 " + to_upper(map_words(s.live->map));
    switch (s.live->phase) {
      case LivePhase::Veto:
        box.status = "PICKING THE MAP" + game;
        break;
      case LivePhase::Warmup:
        box.status = "WARM-UP" + game + map;
        break;
      case LivePhase::Playing:
        // A best-of-1 with a known round shows the round instead of the game count. For example,
        // round 7 on river_bend reads "LIVE · RIVER BEND · ROUND 7", while game 2 of a best of 3
        // reads "LIVE · GAME 2 OF 3 · RIVER BEND".
        box.status = s.best_of < 2 && s.live->round != 0
                         ? "LIVE" + map + " \u00b7 ROUND " + std::to_string(s.live->round)
                         : "LIVE" + game + map;
        break;
    }
    box.live = true;
  } else {
    // Order matters. Notes of a skipped or decided series outrank the Live state, and a server
    // wait outranks Ready, so a Ready series noted busy reads WAITING FOR A SERVER. The seed note
    // counts only once the series is Done.
    if (s.note == "bye") {
      box.status = "BYE";
    } else if (s.note == "seed" && s.state == SeriesState::Done) {
      box.status = "THE HIGHER SEED WENT THROUGH";
    } else if (s.note == "forfeit") {
      box.status = "FORFEIT";
    } else if (s.note == "walkover") {
      box.status = "WALKOVER";
    } else if (s.state == SeriesState::Live) {
      box.status = best.empty() ? "LIVE" : "LIVE \u00b7 " + best;
    } else if (s.note == "busy" || s.note == "no_server") {
      box.status = "WAITING FOR A SERVER";
    } else if (s.state == SeriesState::Ready) {
      box.status = s.note == "draw" || s.note == "replay" ? "PLAYED AGAIN \u00b7 STARTING SOON" : "STARTING SOON";
    } else {
      box.status = best;
    }
    // With no live record, the box still counts as live when the series state is Live.
    box.live = s.state == SeriesState::Live;
  }
  box.a = series_side_row(page, s, SeriesSide::A);
  box.b = series_side_row(page, s, SeriesSide::B);
  const Tournament& t = page.tournament;
  if (t.me && t.me->entry_id) {
    const std::int64_t mine = *t.me->entry_id;
    // The box is marked as the player's own when either side is their entry.
    box.mine = (s.a && *s.a == mine) || (s.b && *s.b == mine);
  }
  return box;
}

std::string map_words(std::string_view text) {
  std::string out;
  std::string piece;
  // flush appends the collected piece as one word and clears it. Empty pieces from repeated or
  // leading separators add nothing, so "a__b" gives "A B".
  const auto flush = [&] {
    if (piece.empty()) return;
    if (!out.empty()) out += ' ';
    std::string lower = piece;
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "hd") {
      out += "HD";
    } else {
      // The first character, which may take more than one byte, in upper case.
      std::size_t first = 1;
      while (first < piece.size() && (static_cast<unsigned char>(piece[first]) & 0xC0) == 0x80) ++first;
      out += to_upper(piece.substr(0, first)) + piece.substr(first);
    }
    piece.clear();
  };
  for (char c : text) {
    if (c == '_' || c == '-' || c == ' ') {
      flush();
    } else {
      piece += c;
    }
  }
  flush();
  return out;
}

ImVec2 bracket_content_size(const std::vector<BracketRound>& bracket) {
  const auto rounds = static_cast<float>(bracket.size());
  // The height comes from the first round's series count; an empty bracket still gets one slot's
  // height.
  const std::size_t first = bracket.empty() ? 0 : bracket.front().series.size();
  const auto f = static_cast<float>(std::max<std::size_t>(first, 1));
  // The 28 between columns is kColumnStep minus kBoxWidth. For 3 rounds with 4 first-round series:
  // width 3·224 + 2·28 + 12 = 740, height 4·78 + 8 = 320.
  return {rounds * kBoxWidth + std::max(rounds - 1, 0.0f) * 28 + 12, f * kSlotHeight + 8};
}

BracketLayout bracket_layout(const std::vector<BracketRound>& bracket, ImVec2 origin) {
  BracketLayout layout;
  layout.size = bracket_content_size(bracket);
  const std::size_t first = bracket.empty() ? 0 : bracket.front().series.size();
  const auto f = static_cast<float>(std::max<std::size_t>(first, 1));
  for (std::size_t c = 0; c < bracket.size(); ++c) {
    const std::size_t k = bracket[c].series.size();
    if (k == 0) continue;
    // m spreads this round's boxes over the first round's full height. With f = 4, round 0 gets m
    // = 78 and centres at 39, 117, 195, 273; round 1 (2 series) gets m = 156 and centres at 78,
    // 234, midway between its feeders.
    const float m = f * kSlotHeight / static_cast<float>(k);
    const float x0 = origin.x + kColumnStep * static_cast<float>(c);
    const float x1 = x0 + kBoxWidth;
    const bool last = c + 1 == bracket.size();
    for (std::size_t n = 0; n < k; ++n) {
      const float y = std::round((static_cast<float>(n) + 0.5f) * m + origin.y);
      // Each box is kBoxHeight (66) tall, centred on y.
      layout.boxes.push_back({{{x0, y - 33}, {x1, y + 33}}, c, n});
      if (last) continue;
      const std::size_t parent = n / 2;  // the box of the next round that this one feeds
      // The parent's centre uses the next round's spacing 2·m, which matches its real position
      // when each round has half the series of the one before.
      const float v = std::round((static_cast<float>(parent) + 0.5f) * 2 * m + origin.y);
      // Three 1-pixel strips are added: a stub out of the box and a vertical bar to the parent's
      // centre. Only the even child adds the last strip into the next column (x1 + 28 is the next
      // round's left edge), so each pair shares it.
      layout.connectors.push_back({{x1, y}, {x1 + 14, y + 1}});
      layout.connectors.push_back({{x1 + 14, std::min(y, v)}, {x1 + 15, std::max(y, v) + 1}});
      if (n % 2 == 0) layout.connectors.push_back({{x1 + 14, v}, {x1 + 28, v + 1}});
    }
  }
  return layout;
}

ToneText entry_tag(const TournamentEntry& e, const Tournament& t) {
  // Final statuses are checked first; only an active entry gets a tag that depends on the
  // tournament state.
  if (e.status == "no_checkin") return {"DIDN\u2019T CHECK IN", Tone::Danger};
  if (e.status == "winner") return {"WINNER", Tone::Ok};
  if (e.status == "out") {
    if (!e.place) return {"OUT", Tone::Muted};
    // For example, place 3 reads "OUT · 3RD".
    return {"OUT \u00b7 " + to_upper(std::to_string(*e.place) + ordinal_ending(*e.place)), Tone::Muted};
  }
  if (t.state != TournamentState::CheckIn) {
    return t.state == TournamentState::Live ? ToneText{"STILL IN", Tone::Accent} : ToneText{"SIGNED UP", Tone::Muted};
  }
  const Tone tone = e.checked_in ? Tone::Ok : Tone::Warn;
  if (!t.team) return {e.checked_in ? "CHECKED IN" : "NOT CHECKED IN", tone};
  // Team check-in counts every roster member who checked in, subs included, against the starters
  // needed, e.g. "3 / 5 CHECKED IN".
  const auto checked = std::ranges::count_if(e.roster, [](const RosterMember& m) { return m.checked_in; });
  return {std::to_string(checked) + " / " + std::to_string(t.size) + " CHECKED IN", tone};
}

std::vector<std::string> roster_lines(const std::vector<RosterMember>& roster, const Tournament& t) {
  std::vector<std::string> lines;
  for (const RosterMember& m : roster) {
    std::string line = m.name;
    if (m.sub) line += " (sub)";
    // The checked-in mark appears only while check-in is running.
    if (m.checked_in && t.state == TournamentState::CheckIn) line += " \u00b7 checked in";
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<FormatRow> format_description(const Tournament& t, std::int64_t, const OffsetFn& offset) {
  std::vector<FormatRow> rows;
  rows.push_back({"Format", t.final_best_of < 2 ? "Single elimination, every round best of 1. Seeded by rank."
                                                : "Single elimination, every round best of 1, the final best of " +
                                                      std::to_string(t.final_best_of) + ". Seeded by rank."});
  if (t.team) {
    const std::string size = std::to_string(t.size);
    rows.push_back({"Who plays", t.subs != 0 ? size + " players from one team and up to " + std::to_string(t.subs) +
                                                   " subs, picked by its owner or an officer. While the team is in, "
                                                   "nobody can join or leave it."
                                             : size + " players from one team, picked by its owner or an officer. "
                                                      "While the team is in, nobody can join or leave it."});
  } else {
    rows.push_back({"Who plays", "Single players: you sign yourself up."});
  }
  if (const std::string region = region_label(t); !region.empty()) rows.push_back({"Region", region + " only."});
  // The sign-up and check-in rows show only before the start, and each only when its time is above
  // 0.
  if (t.state == TournamentState::SignUp || t.state == TournamentState::CheckIn) {
    if (t.signup_closes_at > 0) {
      rows.push_back(
          {"Sign-up", "Until " + format_date_time_year(t.signup_closes_at, offset(t.signup_closes_at)) + "."});
    }
    if (t.checkin_at > 0) {
      rows.push_back({"Check-in", "Opens " + format_date_time_year(t.checkin_at, offset(t.checkin_at)) +
                                      ", in the game, on the website or here. Not checked in by the start: out."});
    }
  }
  if (t.starts_at > 0) {
    // The offset is looked up for each timestamp itself, so every row uses the zone offset in
    // force at that moment.
    const std::int64_t o = offset(t.starts_at);
    rows.push_back(
        {"Start", format_date_time_year(t.starts_at, o) + " (" + utc_offset_text(o) + ", this PC\u2019s time zone)."});
  }
  rows.push_back({"Matches",
                  "Start by themselves on our servers: the game takes you to yours. Not there within the warm-up: a "
                  "forfeit."});
  if (!t.winner.empty()) rows.push_back({"Winner", t.winner});
  if (t.state == TournamentState::Cancelled) {
    // Only the too_few note selects the entries reason; any other note reads as a staff cancel.
    rows.push_back({"Cancelled", t.note == "too_few" ? "Fewer than two entries checked in." : "By staff."});
  }
  return rows;
}

}  // namespace vantor::ui::tournaments
