/*
 * Draws the modal dialogs of the tournaments page over a dimmed window and turns their buttons
 * into requests. tournament_dialogs drops the dialog held in TournamentsPageState when it no
 * longer belongs to the selected, loaded tournament. Otherwise it draws by the variant held: a
 * sign-up or withdraw confirmation, or the roster pick. Each dialog closes by resetting
 * page.dialog, and sign-ups, withdrawals and roster saves go out as TournamentStep requests. The
 * roster dialog alone spans several frames: it sets roster_saving and waits for the tournament's
 * notice before closing or showing an error.
 */
#include <algorithm>
#include <string>

#include "core/tournaments/local_time.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "ui/kit/icons.h"
#include "ui/kit/widgets.h"
#include "ui/pages/tournaments_page.h"

namespace vantor::ui::tournaments {
namespace {

// The panel runs from x 260 to 860. Text starts 28 inside it at 288 and is 544 wide, ending at
// 832, where the buttons end too.
constexpr float kLeft = 288;
constexpr float kContent = 544;
constexpr Rgb kGold{255, 209, 102};
const ButtonStyle kDialogButton{12, 2.5f, ButtonStyle::kPrimary};

// The panel, its caption and its heading for a dialog `height` high, centred on y 340; gives
// its top.
float dialog_panel(float height, std::string_view title, Rgb caption, std::string_view heading) {
  const Painter painter = window_painter();
  // The panel is centred on y 340: one 300 high runs from 190 to 490.
  const float top = 340 - height / 2;
  const Rect panel{{260, top}, {860, top + height}};
  fill_rect(panel, opaque(palette::kBackground));
  outline_rect(painter.list, panel, text_colour(77));
  paint_caption(painter, kLeft, top + 26, title, opaque(caption));
  const Galley head = layout_text_elided(*painter.fonts, heading, 26, Family::Light, text_colour(255), 0.5f, kContent);
  paint_galley(painter, {kLeft, top + 50}, head, text_colour(255));
  return top;
}

Galley body_text(std::string_view text) {
  // Body text wraps at the content width with 21-high rows, and its height drives the dialog's
  // height.
  return layout_text(current_fonts(), text, 14, Family::Regular, opaque(palette::kLightGrey), 0, true, kContent, 21);
}

struct Clicks {
  bool main = false;
  bool other = false;
};

Clicks dialog_buttons(float bottom, std::string_view main_id, std::string_view main_label, std::uint8_t main_look,
                      float main_min_width, std::string_view other_id, std::string_view other_label,
                      std::uint8_t other_look) {
  ButtonStyle main_style = kDialogButton;
  main_style.look = main_look;
  ButtonStyle other_style = kDialogButton;
  other_style.look = other_look;
  // The main button is right-aligned at 832 and is at least main_min_width wide; the other sits 16
  // to its left. Both are 44 high and end 28 above the panel's bottom, which is why callers add 44
  // + 28 to their heights.
  const float main_w = std::max(button_width(main_label, main_style), main_min_width);
  const float other_w = button_width(other_label, other_style);
  const Rect main{{832 - main_w, bottom - 72}, {832, bottom - 28}};
  const Rect other{{main.min.x - 16 - other_w, bottom - 72}, {main.min.x - 16, bottom - 28}};
  Clicks clicks;
  clicks.other = button(other, other_id, other_label, other_style);
  clicks.main = button(main, main_id, main_label, main_style);
  return clicks;
}

std::string sign_up_body(const Tournament& t) {
  // Start and check-in each look up the UTC offset at their own instant, so the two times can
  // carry different offsets.
  const std::int64_t start_offset = local_utc_offset(t.starts_at);
  return "It starts " + format_date_time_year(t.starts_at, start_offset) + " (" + utc_offset_text(start_offset) +
         "). Check in between " + format_date_time(t.checkin_at, local_utc_offset(t.checkin_at)) +
         " and the start, in the game, on the website or here: not checked in by the start means out. Your matches "
         "start by themselves, so keep the game open.";
}

void confirm_dialog(TournamentsPageState& page, const Tournament& t, bool withdraw, Requests& requests) {
  const Galley body =
      body_text(!withdraw ? sign_up_body(t)
                : t.team  ? "Your team\u2019s entry is taken out, and the team is free again: players can join and "
                            "leave it. You can sign up again while sign-up is open."
                          : "Your entry is taken out. You can sign up again while sign-up is open.");
  // The body starts at top + 94, followed by 24 of room, the 44-high buttons and 28 below them: a
  // 63-high body makes the dialog 253 high.
  const float height = body.size.y + 94 + 24 + 44 + 28;
  const float top = withdraw ? dialog_panel(height, "Withdraw", palette::kOrange, "Withdraw from " + t.name + "?")
                             : dialog_panel(height, "Sign up", palette::kAccent, "Sign up for " + t.name + "?");
  paint_galley(window_painter(), {kLeft, top + 94}, body, opaque(palette::kLightGrey));
  const float bottom = top + height;
  if (withdraw) {
    // In the withdraw dialog, the primary, rightmost button is STAY IN; only the secondary
    // WITHDRAW sends the step. Either button closes the dialog.
    const Clicks c = dialog_buttons(bottom, "tournament-main", "STAY IN", ButtonStyle::kPrimary, 0, "tournament-other",
                                    "WITHDRAW", ButtonStyle::kSecondary);
    if (c.other) {
      page.dialog.reset();
      requests.emplace_back(request::TournamentStep{TournamentAction::Withdraw, t.id, std::nullopt});
    } else if (c.main) {
      page.dialog.reset();
    }
    return;
  }
  const Clicks c = dialog_buttons(bottom, "tournament-main", "SIGN UP", ButtonStyle::kPrimary, 0, "tournament-other",
                                  "CANCEL", ButtonStyle::kSecondary);
  // Confirming closes the dialog and sends the sign-up; CANCEL only closes it.
  if (c.main) {
    page.dialog.reset();
    requests.emplace_back(request::TournamentStep{TournamentAction::SignUp, t.id, std::nullopt});
  } else if (c.other) {
    page.dialog.reset();
  }
}

std::string_view role_label(std::string_view role) {
  // The role "captain" shows as OFFICER, and any role other than owner or captain, including an
  // empty one, shows as MEMBER.
  if (role == "owner") return "OWNER";
  if (role == "captain") return "OFFICER";
  return "MEMBER";
}

void roster_rows(const RosterPick& pick, const std::vector<TeamMember>& members, std::optional<std::int64_t>& pressed) {
  const Painter painter = window_painter();
  // The dialog's list holds at most seven rows, so with more members each row is drawn 12
  // narrower.
  const float width = kContent - (members.size() > 7 ? 12.0f : 0.0f);
  for (std::size_t i = 0; i < members.size(); ++i) {
    const TeamMember& m = members[i];
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy({width, 32});
    const Rect row{at, {at.x + width, at.y + 32}};
    // Rows are 32 high with a 2 gap between them but none after the last, matching the 34 per
    // member the dialog reserves.
    if (i + 1 < members.size()) ImGui::Dummy({width, 2});
    const ImGuiID id = widget_id("roster-row", std::to_string(m.id));
    const Sensed hit = sense_area(row, id, SenseKeys::Pointer);
    const bool hovered = hit.hovered;
    const bool clicked = hit.clicked;
    const RosterSlot slot = roster_slot_of(pick, m.id);
    // Starters use the accent, subs gold and others a muted colour. A picked row's colour tints it
    // at alpha 20, marks its left edge and fills its check box.
    const Rgb colour = slot == RosterSlot::Starter ? palette::kAccent
                       : slot == RosterSlot::Sub   ? kGold
                                                   : palette::kMuted;
    fill_rect(row, slot == RosterSlot::None ? colour_with_alpha(palette::kField, 179) : colour_with_alpha(colour, 20));
    if (hovered) fill_rect(row, text_colour(10));
    if (slot != RosterSlot::None) fill_rect({row.min, {row.min.x + 2, row.max.y}}, opaque(colour));
    const float cy = row.centre().y;
    // The check box is 15 square, 12 in from the row's left and centred on the row.
    const Rect box{{row.min.x + 12, cy - 7.5f}, {row.min.x + 27, cy + 7.5f}};
    if (slot != RosterSlot::None) {
      painter.list->AddRectFilled(box.min, box.max, faded(opaque(colour)), 2);
      icons::draw_icon(painter.list, box.grown(-1), icons::ICON_CHECK, opaque(palette::kField), 3.2f);
    } else {
      // The toolkit's stroke already runs half a pixel inside the rectangle it is given.
      painter.list->AddRect(box.min, box.max, faded(text_colour(77)), 2, 0, 1);
    }
    const Galley name = layout_text_elided(*painter.fonts, m.name, 14, Family::Medium, text_colour(255), 0, 200);
    paint_galley(painter, {row.min.x + 38, cy - name.size.y / 2}, name, text_colour(255));
    paint_text_at(painter, row.min.x + 250, cy, {HAlign::Left, VAlign::Centre}, role_label(m.role), 10, Family::Semi,
                  opaque(palette::kMuted), 2);
    if (slot != RosterSlot::None) {
      paint_text_at(painter, row.max.x - 10, cy, {HAlign::Right, VAlign::Centre},
                    slot == RosterSlot::Starter ? "STARTER" : "SUB", 10, Family::Semi, opaque(colour), 2);
    }
    if (has_keyboard_focus(id)) outline_rect(painter.list, row.grown(-1), focus_colour());
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // The press is only reported here. roster_dialog applies it after drawing, so this frame still
    // shows the old slot.
    if (clicked) pressed = m.id;
  }
}

std::optional<std::int64_t> roster_panel(const Rect& list, const RosterPick& pick,
                                         const std::vector<TeamMember>& members, bool waiting) {
  std::optional<std::int64_t> pressed;
  // While a save is awaited, the rows are drawn disabled.
  ImGui::BeginDisabled(waiting);
  scroll_area(list, "roster", false, [&] { roster_rows(pick, members, pressed); });
  ImGui::EndDisabled();
  return pressed;
}

void roster_dialog(TournamentsPageState& page, const TournamentsView& view, const Tournament& t, bool has_engine,
                   Requests& requests) {
  // This is only reached when the dialog holds a RosterPick, as tournament_dialogs routes every
  // other kind elsewhere.
  RosterPick& pick = std::get<RosterPick>(*page.dialog);
  // When no team is loaded, `members` refers to this static empty list, so it can stay a
  // reference.
  static const std::vector<TeamMember> kNoMembers;
  const std::vector<TeamMember>& members = view.my_team ? view.my_team->members : kNoMembers;
  // With the team loaded and no save pending, the pick is pruned against the current members each
  // frame. During a save, the wait ends on the first notice for this tournament once no action
  // runs. Success closes the dialog; failure keeps it open with the notice as its error.
  if (view.team_loaded && !page.roster_saving) {
    prune_roster_pick(pick, members);
  } else if (page.roster_saving && view.notice && view.notice->tournament_id == pick.tournament_id &&
             !view.running_action) {
    page.roster_saving = false;
    if (view.notice->ok) {
      page.dialog.reset();
      return;
    }
    page.dialog_error = view.notice->text;
  }
  const bool waiting = page.roster_saving;
  const Painter painter = window_painter();
  const bool subs = pick.max_subs > 0;
  const Galley intro =
      body_text(subs ? "Pick the " + std::to_string(pick.size) + " players who start, then up to " +
                           std::to_string(pick.max_subs) +
                           " subs. Each press: starter, sub, off. Everyone on the roster checks in before the start."
                     : "Pick the " + std::to_string(pick.size) +
                           " players who play. Press a player again to take them off. Both check in before the start.");
  // The list reserves 34 per member, up to seven rows, and one row for a message when there are
  // none: 10 members give 238.
  const float list_height =
      members.empty() ? 34.0f : 34.0f * static_cast<float>(std::min<std::size_t>(members.size(), 7));
  std::string error = page.dialog_error;
  // The team's own error shows only when no members are listed; a dialog error always takes
  // precedence.
  if (error.empty() && members.empty()) error = view.team_error;
  std::optional<Galley> error_text;
  if (!error.empty()) {
    error_text = layout_text(*painter.fonts, error, 13, Family::Regular, opaque(palette::kError), 0, true, 532, 18.85f);
  }
  // The height stacks: the intro from top + 94, 14 above the counter, 17 + 8 for the counter, the
  // list, the error with 12 above it, then 22 of room, the 44-high buttons and 28 below them.
  float height = intro.size.y + 94 + 14 + 17 + 8 + list_height;
  if (error_text) height += error_text->size.y + 12;
  height += 22 + 44 + 28;

  const bool sign_up = pick.action == TournamentAction::SignUp;
  const std::string heading =
      view.my_team ? "[" + view.my_team->tag + "] " + view.my_team->name + " in " + t.name : t.name;
  const float top = dialog_panel(height, sign_up ? "Sign up your team" : "Edit roster", palette::kAccent, heading);
  paint_galley(painter, {kLeft, top + 94}, intro, opaque(palette::kLightGrey));
  const float counter_top = top + 94 + intro.size.y + 14;
  const std::size_t n = pick.starters.size();
  const std::size_t m = pick.subs.size();
  // Complete means exactly `size` starters and at most max_subs subs; this turns the counter green
  // and is needed for the main button to be enabled.
  const bool complete = n == pick.size && m <= pick.max_subs;
  paint_caption(painter, kLeft, counter_top,
                subs ? "Starters " + std::to_string(n) + " / " + std::to_string(pick.size) + " \u00b7 subs " +
                           std::to_string(m) + " / " + std::to_string(pick.max_subs)
                     : "Players " + std::to_string(n) + " / " + std::to_string(pick.size),
                opaque(complete ? palette::kGreen : palette::kMuted));
  const Rect list{{kLeft, counter_top + 25}, {832, counter_top + 25 + list_height}};
  std::optional<std::int64_t> pressed;
  if (!members.empty()) {
    pressed = roster_panel(list, pick, members, waiting);
  } else if (view.team_loading || (!view.team_loaded && view.team_error.empty())) {
    paint_text_at(painter, kLeft, list.min.y + 8, {}, "Loading your team\u2019s players\u2026", 13, Family::Regular,
                  opaque(palette::kMuted), 0);
  } else if (view.team_loaded) {
    paint_text_at(painter, kLeft, list.min.y + 8, {}, "You\u2019re not in a team.", 13, Family::Regular,
                  opaque(palette::kMuted), 0);
  } else if (link_button(kLeft, list.min.y + 8, {}, "team-again", "TRY AGAIN", 11, Family::Semi,
                         opaque(palette::kAccent), 2)) {
    requests.emplace_back(request::FetchMyTeam{});
  }
  if (error_text) {
    const float y = list.max.y + 12;
    fill_rect({{kLeft, y}, {kLeft + 2, y + error_text->size.y}}, opaque(palette::kError));
    // The error text starts 12 right of its bar and wraps at 532, so it ends at the content's
    // right edge at 832.
    paint_galley(painter, {300, y}, *error_text, opaque(palette::kError));
  }
  const bool enabled = complete && !members.empty() && !waiting;
  // The main button is at least 150 wide, whatever label it shows.
  const Clicks c = dialog_buttons(top + height, "roster-go",
                                  waiting   ? "ONE MOMENT\u2026"
                                  : sign_up ? "SIGN UP"
                                            : "SAVE ROSTER",
                                  enabled ? ButtonStyle::kPrimary : ButtonStyle::kDisabled, 150, "roster-cancel",
                                  "CANCEL", waiting ? ButtonStyle::kDisabled : ButtonStyle::kSecondary);
  // A row press is applied after the buttons and clears the dialog error, since the pick that
  // error described has changed.
  if (pressed) {
    roster_pick_move(pick, *pressed);
    page.dialog_error.clear();
  }
  if (c.other) {
    page.dialog.reset();
    return;
  }
  // The dialog waits for the save's outcome only where an engine saves it.
  if (c.main && has_engine) {
    RosterChoice choice{pick.starters, pick.subs};
    const TournamentAction action = pick.action;
    const std::int64_t id = pick.tournament_id;
    // The notice is cleared before the save because the wait above ends on any notice for this
    // tournament. The pick is copied into the request, and roster_saving holds the dialog open
    // across frames until the outcome arrives.
    requests.emplace_back(request::ClearTournamentNotice{});
    page.roster_saving = true;
    page.dialog_error.clear();
    requests.emplace_back(request::TournamentStep{action, id, std::move(choice)});
  }
}

}  // namespace

bool tournament_dialog_shown(Page current_page, const TournamentsPageState& page) {
  // An open dialog counts as shown only on the Tournaments page.
  return current_page == Page::Tournaments && page.dialog.has_value();
}

Requests tournament_dialogs(TournamentsPageState& page, const TournamentsView& view, bool has_engine) {
  Requests requests;
  if (!page.dialog) return requests;
  // A dialog survives only while the selected tournament's detail is loaded and matches the
  // selection; otherwise it is dropped without being drawn.
  if (!view.selected || !view.detail || view.detail->tournament.id != *view.selected) {
    page.dialog.reset();
    return requests;
  }
  // The whole 1120 × 680 window is dimmed at alpha 170 behind the dialog.
  fill_rect({{0, 0}, {1120, 680}}, IM_COL32(0, 0, 0, 170));
  const Tournament& t = view.detail->tournament;
  // A dialog opened for a different tournament is dropped too.
  if (dialog_tournament(*page.dialog) != t.id) {
    page.dialog.reset();
    return requests;
  }
  if (std::holds_alternative<SignUpDialog>(*page.dialog)) {
    confirm_dialog(page, t, false, requests);
  } else if (std::holds_alternative<WithdrawDialog>(*page.dialog)) {
    confirm_dialog(page, t, true, requests);
  } else {
    roster_dialog(page, view, t, has_engine, requests);
  }
  return requests;
}

}  // namespace vantor::ui::tournaments
