/*
 * Draws the bodies of the detail page's three tabs: the bracket, the entries list and the rules.
 * Each view takes its space row by row from the current layout with take_row and paints models
 * built by the views_model helpers (bracket_layout, series_box, entry_tag, roster_lines,
 * format_description). hover_item gives hover-only items an ImGui id, and only the rules link is
 * registered as clickable. The bracket view can scroll its window to centre the first live series
 * when the tab is first shown. rules_view reports a click on its link to the caller and does not
 * act on it.
 */
#include <algorithm>
#include <string>

#include "imgui.h"
#include "imgui_internal.h"
#include "ui/kit/widgets.h"
#include "ui/pages/main_window.h"
#include "ui/pages/tournaments_page.h"
#include "ui/tournaments/views_model.h"

namespace vantor::ui::tournaments {
namespace {

// When clickable, sense_area handles the item and the click is written through clicked if given.
// Otherwise the rect is added as a plain ImGui item and only its hover is tested, and clicked is
// left untouched.
bool hover_item(const Rect& rect, ImGuiID id, bool clickable, bool* clicked = nullptr) {
  if (clickable) {
    const Sensed hit = sense_area(rect, id, SenseKeys::Pointer);
    if (clicked) *clicked = hit.clicked;
    return hit.hovered;
  }
  const ImRect bb(rect.min, rect.max);
  return ImGui::ItemAdd(bb, id) && ImGui::ItemHoverable(bb, id);
}

void paint_centred_left(const Painter& painter, float x, float centre, const Galley& galley, Colour colour) {
  paint_galley(painter, {x, centre - galley.size.y / 2}, galley, colour);
}

// One 25-point row of a series box, placed right to left. The score goes at x1-10. The wins go at
// x1-36 when a score column exists, else at x1-10. The label gets what is left, less 14. With
// x0=0, x1=220, scores and wins: the wins sit at 184, d=164, and the label width is 150.
void side_row(const Painter& painter, const SideRow& row, float x0, float x1, float top, bool scores) {
  const float centre = top + 12.5f;
  if (row.winner) fill_rect({{x0, top}, {x1, top + 25}}, colour_with_alpha(palette::kGreen, 26));
  // A missing or losing side is muted; the winner's wins count alone turns green.
  const Colour label_colour = row.missing || row.loser ? opaque(palette::kMuted) : text_colour(255);
  float d = x1 - 10;
  if (scores) {
    if (!row.score.empty()) {
      paint_text_at(painter, d, centre, {HAlign::Right, VAlign::Centre}, row.score, 13, Family::Semi,
                    opaque(palette::kOrange), 0);
    }
    d = x1 - 36;
  }
  if (!row.wins.empty()) {
    paint_text_at(painter, d, centre, {HAlign::Right, VAlign::Centre}, row.wins, 13, Family::Semi,
                  row.winner ? opaque(palette::kGreen) : label_colour, 0);
    d -= 20;
  }
  const Galley label = layout_text_elided(*painter.fonts, row.label, 13, row.winner ? Family::Semi : Family::Medium,
                                          label_colour, 0, std::max(d - x0 - 14, 0.0f));
  paint_centred_left(painter, x0 + 10, centre, label, label_colour);
}

}  // namespace

void bracket_view(ImVec2 content_size, const TournamentPage& page, bool first_view) {
  const Painter painter = window_painter();
  // The whole bracket content size is taken as one row, and bracket_layout places the boxes from
  // its top-left corner.
  const Rect area = take_row(content_size.x, content_size.y);
  const BracketLayout layout = bracket_layout(page.bracket, area.min);
  // Connectors are painted first so the boxes cover their ends.
  for (const Rect& line : layout.connectors) fill_rect(line, text_colour(38));
  std::optional<Rect> first_live;
  for (const BracketBox& placed : layout.boxes) {
    const Rect& box = placed.rect;
    const std::optional<Series>& slot = page.bracket[placed.round].series[placed.slot];
    fill_rect(box, colour_with_alpha(palette::kField, 204));
    // An empty slot shows a bordered box with "TBD" centred in each of the two 25-point rows (at
    // 12.5 and 37.5).
    if (!slot) {
      outline_rect(painter.list, box, text_colour(31));
      for (float c : {12.5f, 37.5f}) {
        paint_text_at(painter, box.min.x + 10, box.min.y + c, {HAlign::Left, VAlign::Centre}, "TBD", 13,
                      Family::Regular, opaque(palette::kMuted), 0);
      }
      continue;
    }
    const SeriesBox model = series_box(page, *slot);
    // The score column is kept for both rows when either side has a score, so their wins counts
    // line up.
    const bool scores = !model.a.score.empty() || !model.b.score.empty();
    side_row(painter, model.a, box.min.x, box.max.x, box.min.y, scores);
    side_row(painter, model.b, box.min.x, box.max.x, box.min.y + 25, scores);
    const float y = box.centre().y;
    // The divider and the shaded status band below are placed by offsets from the box centre, with
    // the status text centred at y+25.
    fill_rect({{box.min.x, y - 8}, {box.max.x, y - 7}}, text_colour(15));
    fill_rect({{box.min.x, y + 17}, {box.max.x, y + 33}}, text_colour(13));
    const Colour status_colour = model.live ? opaque(palette::kOrange) : opaque(palette::kMuted);
    const Galley status = layout_text_elided(*painter.fonts, model.status, 9, Family::Semi, status_colour, 1, 204);
    paint_centred_left(painter, box.min.x + 10, y + 25, status, status_colour);
    // Outline colour by priority: live is orange, then the user's own series in accent, then
    // neutral.
    outline_rect(painter.list, box,
                 model.live   ? opaque(palette::kOrange)
                 : model.mine ? opaque(palette::kAccent)
                              : text_colour(38));
    // The id combines tournament, round and slot, so it differs for each box in the bracket.
    const ImGuiID id = widget_id("series", std::to_string(page.tournament.id) + "/" + std::to_string(placed.round) +
                                               "/" + std::to_string(placed.slot));
    if (hover_item(box, id, false)) tooltip_for(box, model.a.label + " \u2013 " + model.b.label);
    // Keeps the first live box in layout order as the scroll target.
    if (model.live && !first_live) first_live = box;
  }
  if (first_view && first_live) {
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 centre = first_live->centre();
    // SetScrollFromPos takes positions relative to the window, hence the subtraction of
    // window->Pos; a ratio of 0.5 centres the box.
    ImGui::SetScrollFromPosX(centre.x - window->Pos.x, 0.5f);
    ImGui::SetScrollFromPosY(centre.y - window->Pos.y, 0.5f);
  }
}

void entries_view(float width, const TournamentPage& page) {
  const Painter painter = window_painter();
  const Tournament& t = page.tournament;
  const float w = width - 12;
  // With no entries, a note and a 12-point gap keep the tab from collapsing.
  if (page.entries.empty()) {
    note_text("Nobody has signed up yet.", 13, Family::Regular, opaque(palette::kMuted), w);
    take_row(w, 12);
    return;
  }
  // The user's own entry id, or 0 when they have none.
  const std::int64_t mine = t.me && t.me->entry_id ? *t.me->entry_id : 0;
  for (const TournamentEntry& e : page.entries) {
    const Rect row = take_row(w, 30);
    const ImGuiID id = widget_id("entry", std::to_string(t.id) + "/" + std::to_string(e.id));
    const bool hovered = hover_item(row, id, false);
    fill_rect(row, colour_with_alpha(palette::kField, 179));
    const ToneText tag = entry_tag(e, t);
    const Rgb tag_rgb = tone_rgb(tag.tone);
    // The stripe is accent for the user's own entry and the tag's tone for the rest.
    fill_rect({row.min, {row.min.x + 2, row.max.y}}, opaque(mine == e.id ? palette::kAccent : tag_rgb));
    // The tag is right-aligned 10 in from the edge, and its painted rect limits how wide the label
    // may run.
    const Rect tag_rect = paint_text_at(painter, row.max.x - 10 + 1.5f, row.centre().y, {HAlign::Right, VAlign::Centre},
                                        tag.text, 10, Family::Semi, opaque(tag_rgb), 1.5f);
    float x = row.min.x + 12;
    // A seed number pushes the label 30 to the right.
    if (e.seed) {
      paint_text_at(painter, x, row.centre().y, {HAlign::Left, VAlign::Centre}, "#" + std::to_string(*e.seed), 11,
                    Family::Semi, opaque(palette::kMuted), 0.5f);
      x += 30;
    }
    // Entries with status "out" or "no_checkin" are drawn muted.
    const Colour label_colour =
        e.status == "out" || e.status == "no_checkin" ? opaque(palette::kMuted) : text_colour(255);
    const Galley label = layout_text_elided(*painter.fonts, e.label, 13, Family::Medium, label_colour, 0,
                                            std::max(tag_rect.min.x - 12 - x, 0.0f));
    paint_centred_left(painter, x, row.centre().y, label, label_colour);
    // The roster tooltip shows only for team tournaments with a non-empty roster, one line per
    // roster_lines item.
    if (hovered && t.team && !e.roster.empty()) {
      std::string tip;
      for (const std::string& line : roster_lines(e.roster, t)) {
        if (!tip.empty()) tip += "\n";
        tip += line;
      }
      tooltip_for(row, tip);
    }
    // A 2-point gap follows each row, and 12 points follow the whole list.
    take_row(w, 2);
  }
  take_row(w, 12);
}

bool rules_view(const Tournament& t, std::int64_t now, const OffsetFn& offset) {
  bool link_clicked = false;
  const Painter painter = window_painter();
  // Each row puts the caption in the left 96 points and wraps the value at 292 with an 18.85 line
  // height. The row is the value's height plus 9.
  for (const FormatRow& row : format_description(t, now, offset)) {
    const Galley value =
        layout_text(*painter.fonts, row.value, 13, Family::Regular, opaque(palette::kLightGrey), 0, true, 292, 18.85f);
    const Rect r = take_row(392, value.size.y + 9);
    paint_text_at(painter, r.min.x, r.min.y + 2, {}, to_upper(row.caption), 11, Family::Semi, opaque(palette::kMuted),
                  2);
    paint_galley(painter, {r.min.x + 96, r.min.y}, value, opaque(palette::kLightGrey));
  }
  // The link row appears only when the tournament has a link. Its underline sits 1 below the text
  // and stops 2 short of the text's right edge, the same 2 given as letter spacing.
  if (!t.link.empty()) {
    const Rect r = take_row(392, 24);
    bool clicked = false;
    const bool hovered = hover_item(r, widget_id("rules-link", std::to_string(t.id)), true, &clicked);
    const Colour colour = hovered ? text_colour(255) : opaque(palette::kAccent);
    const Rect text =
        paint_text_at(painter, r.min.x + 96, r.min.y + 2, {}, "RULES AND STREAM", 11, Family::Semi, colour, 2);
    fill_rect({{text.min.x, text.max.y + 1}, {text.max.x - 2, text.max.y + 2}}, colour);
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    link_clicked = clicked;
  }
  take_row(392, 8);
  return link_clicked;
}

}  // namespace vantor::ui::tournaments
