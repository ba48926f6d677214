#pragma once

// The texts and geometry of the views under the detail page's tabs: the bracket's series
// boxes and where they go, the entries' tags and roster tooltips, and the rules' format rows.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/tournaments/bracket.h"
#include "core/tournaments/records.h"
#include "ui/kit/geometry.h"
#include "ui/tournaments/cards.h"

namespace vantor::ui::tournaments {

struct SideRow {
  std::string label;
  std::string wins;   // empty: not shown
  std::string score;  // empty: not shown
  bool winner = false;
  bool loser = false;
  bool missing = false;
  bool operator==(const SideRow&) const = default;
};

struct SeriesBox {
  SideRow a;
  SideRow b;
  std::string status;
  bool live = false;
  bool mine = false;
  bool operator==(const SeriesBox&) const = default;
};

[[nodiscard]] SideRow series_side_row(const TournamentPage& page, const Series& s, SeriesSide side);
[[nodiscard]] SeriesBox series_box(const TournamentPage& page, const Series& s);

// "river_bend" reads "River Bend"; "hd" in any case is "HD".
[[nodiscard]] std::string map_words(std::string_view text);

// ---- Bracket geometry ------------------------------------------------------------------

inline constexpr float kBoxWidth = 224;
inline constexpr float kBoxHeight = 66;
inline constexpr float kColumnStep = 252;
inline constexpr float kSlotHeight = 78;

struct BracketBox {
  Rect rect;
  std::size_t round = 0;
  std::size_t slot = 0;
};
struct BracketLayout {
  ImVec2 size;
  std::vector<BracketBox> boxes;  // every slot, empty ones included, round by round
  std::vector<Rect> connectors;
};
// Relative to the content's top-left corner at `origin`.
[[nodiscard]] BracketLayout bracket_layout(const std::vector<BracketRound>& bracket, ImVec2 origin);
[[nodiscard]] ImVec2 bracket_content_size(const std::vector<BracketRound>& bracket);

// ---- Entries and rules -----------------------------------------------------------------

[[nodiscard]] ToneText entry_tag(const TournamentEntry& e, const Tournament& t);
[[nodiscard]] std::vector<std::string> roster_lines(const std::vector<RosterMember>& roster, const Tournament& t);

struct FormatRow {
  std::string caption;
  std::string value;
  bool operator==(const FormatRow&) const = default;
};
[[nodiscard]] std::vector<FormatRow> format_description(const Tournament& t, std::int64_t now, const OffsetFn& offset);

}  // namespace vantor::ui::tournaments
