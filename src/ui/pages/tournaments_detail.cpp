/*
 * Draws one tournament's detail page inside the side-page frame. detail_view paints the back link
 * and crumb, the heading with its state badge, an optional YOU panel whose height pushes the
 * BRACKET/OVERVIEW tabs and their content down, and a foot bar. Tab clicks are stored in
 * TournamentsPageState.tab. Foot-bar clicks go through apply_panel_action, which either edits that
 * state (opening a dialog, setting open_request, switching to PLAY) or appends requests for the
 * frame to carry out. The dialogs it opens are drawn by tournament_dialogs.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "core/tournaments/bracket.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "ui/kit/widgets.h"
#include "ui/pages/main_window.h"
#include "ui/pages/side_page.h"
#include "ui/pages/tournaments_page.h"
#include "ui/tournaments/views_model.h"

namespace vantor::ui::tournaments {
namespace {

constexpr std::string_view kBackToList = "BACK TO THE LIST";
constexpr std::string_view kOneMoment = "ONE MOMENT\u2026";

// The panel's lines with the last action's outcome first when it is about this tournament.
std::vector<ToneText> panel_lines(const TournamentsView& view, const TournamentPage& page, const YourPart& part) {
  std::vector<ToneText> lines;
  std::size_t skip = 0;
  // A notice about another tournament is left out. A successful notice stands in for the part's
  // first line, which is skipped when the player has an own entry. A failed one is added above all
  // of the part's lines.
  if (view.notice && view.notice->tournament_id == page.tournament.id) {
    lines.push_back({view.notice->text, view.notice->ok ? Tone::Ok : Tone::Danger});
    if (view.notice->ok && own_entry(page) != nullptr) skip = 1;
  }
  for (std::size_t i = skip; i < part.lines.size(); ++i) lines.push_back(part.lines[i]);
  return lines;
}

// The "You" panel from y 164; gives its height (0 without lines).
float you_panel(const std::vector<ToneText>& lines) {
  if (lines.empty()) return 0;
  const Painter painter = window_painter();
  std::vector<Galley> galleys;
  // Height is 21 of padding plus each line's height and a 3 gap: two one-row lines of 18.85 give
  // 21 + 2 × 21.85 = 64.7.
  float height = 21;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Colour colour = opaque(tone_text_rgb(lines[i].tone));
    galleys.push_back(layout_text(*painter.fonts, lines[i].text, 13, i == 0 ? Family::Medium : Family::Regular, colour,
                                  0, true, 744, 18.85f));
    height += galleys.back().size.y + 3;
  }
  // The left bar and the YOU label take the first line's tone, which is the notice's when there is
  // one.
  const Rgb first = tone_rgb(lines.front().tone);
  fill_rect({{252, 164}, {1088, 164 + height}}, colour_with_alpha(palette::kField, 179));
  fill_rect({{252, 164}, {254, 164 + height}}, opaque(first));
  paint_text_at(painter, 268, 178, {}, "YOU", 11, Family::Semi, opaque(first), 2);
  float y = 176;
  for (std::size_t i = 0; i < galleys.size(); ++i) {
    paint_galley(painter, {328, y}, galleys[i], opaque(tone_text_rgb(lines[i].tone)));
    y += galleys[i].size.y + 3;
  }
  return height;
}

DetailTab shown_tab(DetailTab chosen, const TournamentPage& page) {
  // An unchosen tab follows the data: BRACKET once a bracket exists, OVERVIEW before that.
  if (chosen != DetailTab::NotChosen) return chosen;
  return page.bracket.empty() ? DetailTab::Overview : DetailTab::Bracket;
}

void tabs(TournamentsPageState& state, DetailTab current, float a) {
  const Painter painter = window_painter();
  float x = 252;
  for (const auto& [label, value] :
       {std::pair<std::string_view, DetailTab>{"BRACKET", DetailTab::Bracket}, {"OVERVIEW", DetailTab::Overview}}) {
    const Galley text = layout_text(*painter.fonts, label, 11, Family::Semi, text_colour(255), 2, false, 0, {});
    const float w = text.size.x;
    // The click area reaches 6 beyond the label on each side and runs from 2 above the row's top
    // to 24 below it, so it covers the underline.
    const Rect sensed{{x - 6, a - 2}, {x + w + 6, a + 24}};
    const ImGuiID id = widget_id("tournament-tab", label);
    const Sensed hit = sense_area(sensed, id, SenseKeys::Pointer);
    const bool hovered = hit.hovered;
    const bool clicked = hit.clicked;
    const Colour colour = current == value || hovered ? text_colour(255) : opaque(palette::kMuted);
    paint_galley(painter, {x, a + 2}, text, colour);
    if (current == value) fill_rect({{x, a + 20}, {x + w - 2, a + 22}}, opaque(palette::kAccent));
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // The choice is stored for the next frame; this frame keeps drawing `current`.
    if (clicked) state.tab = value;
    x += w + 22;
  }
}

void tab_content(TournamentsPageState& state, const TournamentPage& page, DetailTab tab, float u, std::int64_t now,
                 Requests& requests) {
  const Painter painter = window_painter();
  const Tournament& t = page.tournament;
  const std::string id = std::to_string(t.id);
  if (tab == DetailTab::Bracket && !page.bracket.empty()) {
    const ImVec2 size = bracket_content_size(page.bracket);
    // True only on the first frame that this tournament's bracket is drawn, because bracket_seen
    // is set to its id right after; bracket_view receives it as first_view.
    const bool first_view = state.bracket_seen != t.id;
    const ScrollOutput area =
        scroll_area({{252, u + 24}, {1100, 576}}, "bracket" + id, true, [&] { bracket_view(size, page, first_view); });
    state.bracket_seen = t.id;
    // Round names go in a clipped 24-high strip above the scroll area, each 252 right of the
    // previous. They are shifted by the area's horizontal scroll, so they move sideways with the
    // bracket but stay put vertically.
    painter.list->PushClipRect({252, u}, {1100, u + 24}, true);
    for (std::size_t i = 0; i < page.bracket.size(); ++i) {
      paint_text_at(painter, 252 + 252 * static_cast<float>(i) - area.scroll.x, u + 2, {},
                    to_upper(page.bracket[i].name), 11, Family::Semi, opaque(palette::kMuted), 2);
    }
    painter.list->PopClipRect();
  } else if (tab == DetailTab::Bracket) {
    // Without a bracket, the tab explains why, with a sentence of its own for a cancelled
    // tournament.
    paint_text_at(painter, 252, u + 4, {},
                  t.state == TournamentState::Cancelled
                      ? "This tournament was cancelled before a bracket was drawn."
                      : "The bracket is drawn at the start, from the entries that checked in.",
                  14, Family::Regular, opaque(palette::kMuted), 0);
  } else {
    const OffsetFn offset = system_offset();
    bool link = false;
    // rules_view reports a click on the link from inside the scroll area; the request is added
    // once the area is closed.
    scroll_area({{252, u + 2}, {656, 576}}, "rules" + id, false, [&] { link = rules_view(t, now, offset); });
    if (link) requests.emplace_back(request::OpenLink{t.link});
    paint_caption(painter, 672, u + 4,
                  std::string(t.team ? "Teams signed up" : "Players signed up") + " \u00b7 " +
                      std::to_string(page.entries.size()),
                  opaque(palette::kMuted));
    // The entries column is 428 wide, from x 672 to the right edge at 1100.
    scroll_area({{672, u + 28}, {1100, 576}}, "entries" + id, false, [&] { entries_view(428, page); });
  }
}

void apply_panel_action(pages::PageStates& states, const EngineState& state, const TournamentPage& page,
                        PanelAction action, Requests& requests) {
  TournamentsPageState& own = states.tournaments;
  // Every action first clears the dialog error and any pending roster save, so a dialog opened
  // here starts fresh.
  own.dialog_error.clear();
  own.roster_saving = false;
  const std::int64_t id = page.tournament.id;
  switch (action) {
    case PanelAction::GoSignIn:
      // GoSignIn leaves for PLAY in the same frame and keeps the tournament's id in open_request.
      own.open_request = id;
      states.current_page = Page::Play;
      break;
    case PanelAction::OpenSignUp:
      own.dialog = SignUpDialog{id};
      break;
    case PanelAction::OpenTeamSignUp:
    case PanelAction::OpenRoster:
      // Without an account, the pick is built with id 0. The team is fetched again so that the
      // roster dialog works from current members.
      own.dialog = initial_roster_pick(page, state.account ? state.account->id : 0);
      requests.emplace_back(request::FetchMyTeam{});
      break;
    case PanelAction::OpenWithdraw:
      own.dialog = WithdrawDialog{id};
      break;
    case PanelAction::CheckInNow:
      // Checking in carries no roster choice.
      requests.emplace_back(request::TournamentStep{TournamentAction::CheckIn, id, std::nullopt});
      break;
  }
}

}  // namespace

void detail_view(pages::PageStates& states, const EngineState& state, const TournamentsView& view, std::int64_t now,
                 Requests& requests) {
  TournamentsPageState& own = states.tournaments;
  const Painter painter = window_painter();
  const Galley back_label =
      layout_text(*painter.fonts, "TOURNAMENTS", 11, Family::Semi, opaque(palette::kAccent), 2, false, 0, {});
  const float back_right = 252 + back_label.size.x;
  // back_right is measured from the same label, size, family and spacing, so the crumb painted
  // later starts 6 right of the link. Going back returns at once, so nothing else of this page is
  // drawn in that frame.
  if (link_button(252, 72, {}, "tournaments-back", "TOURNAMENTS", 11, Family::Semi, opaque(palette::kAccent), 2)) {
    requests.emplace_back(request::OpenTournament{});
    return;
  }

  // Without detail data, the page shows either that the tournament is gone or a loading or error
  // heading, with only BACK TO THE LIST in the bar. stale_note gets 0 as the data's time because
  // nothing has loaded.
  if (!view.detail) {
    std::string status;
    Colour status_colour = opaque(palette::kLightGrey);
    if (view.gone) {
      page_heading("Not there any more", "This tournament isn\u2019t on the list any more.", std::nullopt);
    } else {
      page_heading("One moment",
                   view.detail_error.empty()
                       ? "Loading the tournament\u2026"
                       : "The tournament can\u2019t be shown right now. The launcher tries again by itself.",
                   std::nullopt);
      const ToneText note = stale_note(0, view.detail_error, now, std::nullopt);
      status = note.text;
      status_colour = opaque(tone_text_rgb(note.tone));
    }
    const pages::BarButton buttons[] = {{kBackToList}};
    if (pages::page_action_bar(status, status_colour, buttons).clicked)
      requests.emplace_back(request::OpenTournament{});
    return;
  }

  const TournamentPage& page = *view.detail;
  const Tournament& t = page.tournament;
  const OffsetFn offset = system_offset();
  std::string crumb = "\u00b7 " + to_upper(t.mode_label);
  // The region joins the crumb only when its label isn't empty.
  if (const std::string region = region_label(t); !region.empty()) crumb += " \u00b7 " + to_upper(region);
  paint_text_at(painter, back_right + 6, 72, {}, crumb, 11, Family::Semi, opaque(palette::kMuted), 2);
  const ToneText badge = state_badge(t, now);
  page_heading(t.name, detail_subtitle_text(t, now, offset), std::pair{badge.text, tone_rgb(badge.tone)});

  const YourPart part = your_part_panel(page, sign_in_state(state), now, offset);
  const float panel = you_panel(panel_lines(view, page, part));
  // The tabs sit 12 below the panel, or at y 164 without one: a 64.7-high panel puts them at
  // 240.7.
  const float a = panel > 0 ? 164 + panel + 12 : 164;
  const DetailTab tab = shown_tab(own.tab, page);
  tabs(own, tab, a);
  paint_text_at(painter, 1090, a + 2, {HAlign::Right, VAlign::Top}, games_on_now_text(page), 11, Family::Semi,
                opaque(palette::kOrange), 2);
  fill_rect({{252, a + 22}, {1088, a + 23}}, text_colour(15));
  // Content starts 32 below the tabs' top, which is 9 below the divider drawn from a + 22 to a +
  // 23.
  tab_content(own, page, tab, a + 32, now, requests);

  const bool running = view.running_action.has_value();
  std::vector<pages::BarButton> buttons;
  buttons.reserve(part.buttons.size() + 2);
  // While an action runs, the panel buttons stay but are disabled and the primary becomes ONE
  // MOMENT…, so the bar keeps its layout.
  for (const PanelButton& b : part.buttons) {
    buttons.push_back({b.label, running ? ButtonStyle::kDisabled : ButtonStyle::kSecondary});
  }
  buttons.push_back({kBackToList});
  if (part.primary) {
    buttons.push_back(running ? pages::BarButton{kOneMoment, ButtonStyle::kDisabled}
                              : pages::BarButton{part.primary->label, ButtonStyle::kPrimary});
  }
  const ToneText note = stale_note(view.detail_time, view.detail_error, now, std::nullopt);
  const pages::BarClick click = pages::page_action_bar(note.text, opaque(tone_text_rgb(note.tone)), buttons);
  if (!click.clicked) return;
  // click.index is a position in `buttons`: panel buttons first, BACK TO THE LIST at
  // part.buttons.size(), then the primary. With two panel buttons, 2 goes back and 3 runs the
  // primary. Going back works even while an action runs.
  if (click.index == part.buttons.size()) {
    requests.emplace_back(request::OpenTournament{});
  } else if (!running && click.index < part.buttons.size()) {
    apply_panel_action(states, state, page, part.buttons[click.index].action, requests);
  } else if (!running && part.primary) {
    apply_panel_action(states, state, page, part.primary->action, requests);
  }
}

}  // namespace vantor::ui::tournaments
