/*
 * Draws the tournaments page each frame. tournaments_page shows the detail view when a tournament
 * is selected and the list view otherwise. The list view paints the heading, draws the grouped
 * cards inside scroll_area, then draws the action bar. It turns clicks into an OpenTournament
 * request, a page switch, or changes to the page's show_recent and scroll_to_recent flags. The
 * list is split into live, upcoming and recent by group_tournaments, using a local-time offset
 * function. The heading, the wrapped notes and the thin scroll bars, whose size and place thin_bar
 * works out, are shared with the detail views.
 */
#include "ui/pages/tournaments_page.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/tournaments/local_time.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "ui/kit/widgets.h"
#include "ui/pages/main_window.h"
#include "ui/pages/side_page.h"

namespace vantor::ui::tournaments {
namespace {

constexpr std::string_view kListSubtitle =
    "5v5 and Duos are for teams, 1v1 is for single players. Single elimination, and every match starts by itself.";

// Wraps sense_area with the pointer keys and shows a hand cursor while hovered; the cards and the
// recent toggle row both use it.
Sensed sense(const Rect& rect, ImGuiID id) {
  const Sensed s = sense_area(rect, id, SenseKeys::Pointer);
  if (s.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  return s;
}

// Draws one card; true when it was clicked.
bool tournament_card(const TournamentCard& card) {
  const Painter painter = window_painter();
  // Each card is 58 points tall across the column, and add_space(4) at the end adds a gap, so a
  // card takes 62 points of the list.
  const Rect r = take_row(pages::kColumnWidth, 58);
  const ImGuiID id = widget_id("tournament-card", std::to_string(card.id));
  const Sensed s = sense(r, id);
  const float L = r.min.x;
  const float T = r.min.y;
  const float R = r.max.x;
  fill_rect(r, colour_with_alpha(palette::kField, 179));
  // Hovering lays a faint second fill over the base fill instead of replacing it.
  if (s.hovered) fill_rect(r, text_colour(10));
  const Rgb badge_rgb = tone_rgb(card.badge_tone);
  // A 2-point stripe down the left edge takes the badge's tone.
  fill_rect({{L, T}, {L + 2, r.max.y}}, opaque(badge_rgb));
  // The badge ends 16 in from the right edge; the float draw_badge returns (wb) is used below as
  // the room the badge needs.
  const float wb = pages::draw_badge(R - 16, T + 10, card.badge, badge_rgb);
  // The title and info lines start 82 from the left, clear of the mode box that spans L+16 to
  // L+68.
  const float x = L + 82;
  // The status line ("WON BY …" with the winner's name) takes at most half of the room right of
  // the mode box, so that the title and the info line keep theirs.
  const float status_room = std::max(wb, ((R - 16) - x - 20) / 2);
  const Galley status = layout_text_elided(*painter.fonts, card.status_line, 10, Family::Semi, opaque(palette::kMuted),
                                           1.5f, status_room);
  // The status is right-aligned to R-16 plus the same 1.5 passed as its letter spacing, and sits
  // at T+37 under the badge.
  paint_galley(painter, {R - 16 + 1.5f - status.size.x, T + 37}, status, opaque(palette::kMuted));

  // The mode box has a fixed size of 52 by 20, and its label is elided to 8 less than that width.
  const Rect mode{{L + 16, T + 10}, {L + 68, T + 30}};
  outline_rect(painter.list, mode, colour_with_alpha(palette::kAccent, 128));
  const Galley mode_text = layout_text_elided(*painter.fonts, card.mode_label, 10, Family::Semi,
                                              opaque(palette::kAccent), 2, mode.width() - 8);
  paint_galley(painter, {mode.centre().x - mode_text.size.x / 2 + 1, mode.centre().y - mode_text.size.y / 2}, mode_text,
               opaque(palette::kAccent));

  // This is the room for the title and info lines: from x to 20 short of the wider of the badge
  // and the laid-out status. With L=0, R=700, a badge of 60 and a status of 120: 684-120-20-82 =
  // 462.
  const float w = (R - 16) - std::max(wb, status.size.x) - 20 - x;
  std::optional<Galley> you;
  float wy = 0;
  // The "you" badge is laid out before the title so that its box width (text plus 14) can be taken
  // off the title's room.
  if (card.you_badge) {
    const Rgb you_rgb = tone_rgb(card.you_tone);
    you = layout_text(*painter.fonts, *card.you_badge, 10, Family::Semi, opaque(you_rgb), 2, false, 0, {});
    wy = you->size.x + 14;
  }
  // The badge box and its 12 gap are taken off the title's room, but the room never drops below
  // 80.
  const float title_width = std::max(card.you_badge ? w - (wy + 12) : w, 80.0f);
  const Galley title =
      layout_text_elided(*painter.fonts, card.name, 16, Family::Medium, text_colour(255), 0, title_width);
  paint_galley(painter, {x, T + 9}, title, text_colour(255));
  if (you) {
    const Rgb you_rgb = tone_rgb(card.you_tone);
    // The box follows the title's actual laid-out width, not title_width, so it stays 12 after a
    // short title.
    const float bx = x + title.size.x + 12;
    const Rect box{{bx, T + 10}, {bx + wy, T + 30}};
    fill_rect(box, colour_with_alpha(you_rgb, 20));
    outline_rect(painter.list, box, opaque(you_rgb));
    paint_galley(painter, {box.min.x + 8, box.centre().y - you->size.y / 2}, *you, opaque(you_rgb));
  }
  const Galley meta =
      layout_text_elided(*painter.fonts, card.meta_line, 13, Family::Regular, opaque(palette::kLightGrey), 0, w);
  paint_galley(painter, {x, T + 33}, meta, opaque(palette::kLightGrey));
  // The keyboard focus outline is drawn 1 point inside the card's edge.
  if (has_keyboard_focus(id)) outline_rect(painter.list, r.grown(-1), focus_colour());
  pages::add_space(4);
  return s.clicked;
}

// A 24-point row with the caption in upper case, used above each group.
void group_caption(std::string_view text, Rgb colour) {
  const Rect row = take_row(pages::kColumnWidth, 24);
  paint_text_at(window_painter(), row.min.x, row.min.y, {}, to_upper(text), 11, Family::Semi, opaque(colour), 2);
}

// open holds the id of a card clicked this frame; if several reported clicks, the last one drawn
// wins. toggle is the click on the recent row.
struct ListOutcome {
  std::optional<std::int64_t> open;
  bool toggle = false;
};

ListOutcome tournaments_list_page(const TournamentsView& view, std::int64_t now, const OffsetFn& offset,
                                  bool show_recent, bool scroll_request) {
  ListOutcome out;
  constexpr float W = pages::kColumnWidth;
  // A missing list means nothing has arrived yet: an empty list_error means it is still loading,
  // otherwise the error note shows.
  if (!view.list) {
    note_text(view.list_error.empty()
                  ? "Loading the tournaments\u2026"
                  : "The tournaments can\u2019t be shown right now. The launcher tries again by itself.",
              14, Family::Regular, opaque(palette::kMuted), W);
    return out;
  }
  // An empty list that did arrive is a separate case from a missing one and gets its own two
  // notes.
  if (view.list->empty()) {
    note_text("No tournaments yet", 20, Family::Light, text_colour(255), W);
    pages::add_space(8);
    note_text("When one is announced, it shows here, in the game and on the website.", 14, Family::Regular,
              opaque(palette::kMuted), W);
    return out;
  }
  const TournamentGroups groups = group_tournaments(*view.list, now, offset);
  // Draws every card of a group and records a clicked one. The fallback line shows only when the
  // group is empty and none is non-empty, so recent, which passes {}, shows nothing when empty.
  const auto cards = [&](const std::vector<TournamentCard>& list, std::string_view none) {
    for (const TournamentCard& card : list) {
      if (tournament_card(card)) out.open = card.id;
    }
    if (list.empty() && !none.empty()) {
      note_text(none, 13, Family::Regular, opaque(palette::kMuted), W);
      pages::add_space(4);
    }
  };
  group_caption("Live now", palette::kOrange);
  cards(groups.live, "No tournament is being played right now.");
  pages::add_space(14);
  group_caption("Upcoming", palette::kAccent);
  cards(groups.upcoming, "Nothing is announced right now.");
  // The recent section, with its header row that works as a show/hide toggle, appears only when
  // there are recent tournaments.
  if (!groups.recent.empty()) {
    pages::add_space(14);
    const Rect row = take_row(W, 30);
    const Sensed s = sense(row, widget_id("tournaments-recent", "row"));
    if (s.hovered) fill_rect(row, text_colour(10));
    // A 1-point divider across the top of the header row.
    fill_rect({row.min, {row.max.x, row.min.y + 1}}, text_colour(15));
    const Painter painter = window_painter();
    paint_text_at(painter, row.min.x, row.min.y + 9, {},
                  to_upper("Recent \u00b7 " + std::to_string(groups.recent.size())), 11, Family::Semi,
                  opaque(palette::kMuted), 2);
    paint_text_at(painter, row.max.x - 14, row.min.y + 9, {HAlign::Right, VAlign::Top}, show_recent ? "HIDE" : "SHOW",
                  11, Family::Semi, opaque(palette::kAccent), 2);
    // The click is only reported here; list_view flips show_recent, because it owns the page
    // state.
    out.toggle = s.clicked;
    if (show_recent) {
      pages::add_space(4);
      cards(groups.recent, {});
      // With the cursor just past the last recent card, a ratio of 1.0 scrolls so that point lands
      // at the bottom of the view.
      if (scroll_request) ImGui::SetScrollHereY(1.0f);
    }
  }
  pages::add_space(20);
  return out;
}

void list_view(pages::PageStates& states, const TournamentsView& view, std::int64_t now, Requests& requests) {
  TournamentsPageState& page = states.tournaments;
  const Painter painter = window_painter();
  paint_text_at(painter, pages::kColumnLeft, 72, {}, "TOURNAMENTS", 11, Family::Semi, opaque(palette::kAccent), 2);
  page_heading("Tournaments", kListSubtitle, std::nullopt);
  // std::exchange reads the one-shot flag and clears it in the same step, so the scroll to the
  // recent cards happens on one frame only.
  const bool scroll_request = std::exchange(page.scroll_to_recent, false);
  const OffsetFn offset = system_offset();
  ListOutcome outcome;
  // outcome is filled inside the scroll area's callback and is read only after scroll_area
  // returns.
  scroll_area(pages::kListBody, "tournaments", false,
              [&] { outcome = tournaments_list_page(view, now, offset, page.show_recent, scroll_request); });
  // Opening the recent group also asks the next frame to scroll to it; closing it clears that
  // request.
  if (outcome.toggle) {
    page.show_recent = !page.show_recent;
    page.scroll_to_recent = page.show_recent;
  }
  // The foot note is built from the list's time and error, plus the local UTC offset text for now.
  const ToneText note = stale_note(view.list_time, view.list_error, now, utc_offset_text(local_utc_offset(now)));
  const pages::BarButton buttons[] = {{"BACK TO PLAY"}};
  if (pages::page_action_bar(note.text, opaque(tone_text_rgb(note.tone)), buttons).clicked) {
    states.current_page = Page::Play;
  }
  // The open request is queued after the whole page is drawn, carrying the clicked card's id.
  if (outcome.open) requests.emplace_back(request::OpenTournament{outcome.open});
}

}  // namespace

void detail_view(pages::PageStates& states, const EngineState& state, const TournamentsView& view, std::int64_t now,
                 Requests& requests);

// A present account means signed in. Without one, the state is Checking while the screen is still
// Starting, and SignedOut after that.
SignInState sign_in_state(const EngineState& state) {
  if (state.account) return SignInState::SignedIn;
  return state.screen == Screen::Starting ? SignInState::Checking : SignInState::SignedOut;
}

// Returns a callable that asks local_utc_offset for each timestamp it is given.
OffsetFn system_offset() {
  return [](std::int64_t t) { return local_utc_offset(t); };
}

// Builds a fresh Requests list each frame and fills it from whichever view is drawn.
Requests tournaments_page(pages::PageStates& states, const pages::PageData& data, std::int64_t now) {
  Requests requests;
  const TournamentsView& view = data.tournaments;
  if (view.selected) {
    detail_view(states, data.state, view, now, requests);
  } else {
    list_view(states, view, now, requests);
  }
  return requests;
}

// The badge goes at a fixed 1088,69. The title is cut at 836 and centred in a 35.2-high band that
// starts at 99: a 30-high title lands at 99 + 2.6 = 101.6.
void page_heading(std::string_view title, std::string_view subtitle,
                  const std::optional<std::pair<std::string, Rgb>>& badge) {
  if (badge) pages::draw_badge(1088, 69, badge->first, badge->second);
  const Painter painter = window_painter();
  const Galley heading = layout_text_elided(*painter.fonts, title, 32, Family::Light, text_colour(255), 1, 836);
  paint_galley(painter, {pages::kColumnLeft, 99 + (35.2f - heading.size.y) / 2}, heading, text_colour(255));
  const Galley sub =
      layout_text_elided(*painter.fonts, subtitle, 14, Family::Regular, opaque(palette::kLightGrey), 0, 836);
  paint_galley(painter, {pages::kColumnLeft, 136}, sub, opaque(palette::kLightGrey));
}

// Lays the text out wrapped at width, then takes a layout row exactly as tall as the result, so
// the next item follows it directly.
Rect note_text(std::string_view text, float size, Family family, Colour colour, float width) {
  const Painter painter = window_painter();
  const Galley galley = layout_text(*painter.fonts, text, size, family, colour, 0, true, width, std::nullopt);
  const Rect slot = take_row(width, galley.size.y);
  paint_galley(painter, slot.min, galley, colour);
  return slot;
}

// No bar unless the content is more than 1 longer than the view. The thumb is view²/content, at
// least 18, rounded. With view 400, content 1600 and offset 600: the thumb is 100, at = 600/1200 =
// 0.5, and the position is round(0.5 × 300) = 150.
std::optional<ThinBar> thin_bar(float view, float content, float offset) {
  if (!(content > view + 1)) return std::nullopt;
  const float thumb = std::round(std::max(view * view / content, 18.0f));
  const float at = std::clamp(offset / (content - view), 0.0f, 1.0f);
  return ThinBar{std::round(at * (view - thumb)), thumb};
}

// Each bar is a 3-point track along the right or bottom edge, with a brighter thumb placed by
// thin_bar; each axis is checked on its own.
void thin_scroll_bars(const ScrollOutput& area) {
  const Rect& r = area.visible;
  if (const auto bar = thin_bar(r.height(), area.content.y, area.scroll.y)) {
    fill_rect({{r.max.x - 3, r.min.y}, r.max}, text_colour(15));
    fill_rect({{r.max.x - 3, r.min.y + bar->position}, {r.max.x, r.min.y + bar->position + bar->thumb}},
              text_colour(89));
  }
  if (const auto bar = thin_bar(r.width(), area.content.x, area.scroll.x)) {
    fill_rect({{r.min.x, r.max.y - 3}, r.max}, text_colour(15));
    fill_rect({{r.min.x + bar->position, r.max.y - 3}, {r.min.x + bar->position + bar->thumb, r.max.y}},
              text_colour(89));
  }
}

// Zero item spacing and padding make content start exactly at rect.min, and ImGui's own scrollbar
// is hidden in favour of the thin bars. The scroll values are read before EndChild because they
// belong to the child window. The content size is the scroll maximum plus the visible size. The
// bars are drawn after the child closes, over its rect.
ScrollOutput scroll_area(const Rect& rect, std::string_view id, bool both_ways, const std::function<void()>& content) {
  ImGui::SetCursorScreenPos(rect.min);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0, 0});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
  const std::string name(id);
  ImGui::BeginChild(name.c_str(), {rect.width(), rect.height()}, false,
                    ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                        (both_ways ? ImGuiWindowFlags_HorizontalScrollbar : ImGuiWindowFlags_None));
  content();
  const ScrollOutput out{rect,
                         {ImGui::GetScrollMaxX() + rect.width(), ImGui::GetScrollMaxY() + rect.height()},
                         {ImGui::GetScrollX(), ImGui::GetScrollY()}};
  ImGui::EndChild();
  ImGui::PopStyleVar(2);
  thin_scroll_bars(out);
  return out;
}

}  // namespace vantor::ui::tournaments
