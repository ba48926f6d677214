#include "ui/pages/main_window.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>

#include "imgui_internal.h"
#include "ui/kit/icons.h"
#include "ui/kit/text.h"
#include "ui/kit/widgets.h"
#include "ui/pages/play_page.h"

namespace vantor::ui {
namespace {

constexpr Rgb kBar{5, 7, 8};

struct NavEntry {
  std::string_view label;
  Page page;
  std::string_view icon;
};
constexpr std::array<NavEntry, 7> kNavigation = {{
    {"PLAY", Page::Play, icons::ICON_PLAY},
    {"TOURNAMENTS", Page::Tournaments, icons::ICON_TROPHY},
    {"TEAM VOICE", Page::TeamVoice, icons::ICON_MIC},
    {"PATCH NOTES", Page::PatchNotes, icons::ICON_DOCUMENT},
    {"KNOWN ISSUES", Page::KnownIssues, icons::ICON_LIST},
    {"REPORT A BUG", Page::ReportBug, icons::ICON_BUG},
    {"SETTINGS", Page::Settings, icons::ICON_GEAR},
}};

struct Pressable {
  bool hovered = false;
  bool clicked = false;
  bool focused = false;
};

// A plain clickable region with the toolkit's identity; a disabled one only reports hovering.
Pressable pressable(const Rect& rect, ImGuiID id, bool enabled, FocusGroup group) {
  Pressable p;
  if (enabled) {
    const Sensed hit = sense_area(rect, id, SenseKeys::PointerAndEnter);
    if (hit.shown) {
      p.hovered = hit.hovered;
      p.clicked = hit.clicked;
      p.focused = has_keyboard_focus(id);
      if (!item_disabled()) {
        join_focus_chain(id, rect, false, group);
      }
    }
  } else if (place_disabled_area(rect, id)) {
    p.hovered = ImGui::IsMouseHoveringRect(rect.min, rect.max);
  }
  if (p.hovered && enabled) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  return p;
}

void notice_strip(const ViewBanner& banner, Requests& requests) {
  const Painter painter = window_painter();
  ImDrawList* list = painter.list;
  const Rgb level = tone_rgb(static_cast<Tone>(banner.level));
  const Rect strip{{220, 40}, {1120, 70}};
  fill_rect(list, strip, colour_with_alpha(kBar, 242));
  fill_rect(list, strip, colour_with_alpha(level, 31));
  fill_rect(list, {{220, 40}, {222, 70}}, opaque(level));
  fill_rect(list, {{220, 69}, {1120, 70}}, colour_with_alpha(level, 64));
  icons::draw_icon(list, {{234, 48}, {248, 62}}, icons::ICON_WARNING, opaque(level), 1.8f);
  float right = 1092;
  if (banner.button) {
    const Galley label = layout_text(*painter.fonts, *banner.button, 11, Family::Semi, 0, 2, false, 0, std::nullopt);
    if (link_button(1092, 55, {HAlign::Right, VAlign::Centre}, "strip", *banner.button, 11, Family::Semi, opaque(level),
                    2)) {
      requests.emplace_back(banner.action);
    }
    right = 1092 - label.size.x - 16;
  } else if (banner.note) {
    const Galley note = layout_text(*painter.fonts, *banner.note, 12, Family::Regular, opaque(palette::kMuted), 0,
                                    false, 0, std::nullopt);
    paint_galley(painter, {1092 - note.size.x, 55 - note.size.y / 2}, note, opaque(palette::kMuted));
    right = 1092 - note.size.x - 16;
  }
  const Galley text =
      layout_text_elided(*painter.fonts, banner.text, 13, Family::Regular, text_colour(255), 0, right - 258);
  paint_galley(painter, {256, 55 - text.size.y / 2}, text, text_colour(255));
}

// The outcome of a folder move, under the notice strip (or in its place) on the PLAY page: the
// strip's look, grown by as many rows as the sentence needs, so that it shows whole. Past four
// rows (a folder name of hundreds of characters) the middle of the folder name gives way; the
// brand below stays clear. A button (the way out of a move's wait) stands at the right of the first
// row, as in the notice strip, and the sentence wraps left of it.
void move_strip(const ViewBanner& note, float top, Requests& requests) {
  constexpr float kRowHeight = 18.85f;
  constexpr int kMostRows = 4;
  const Painter painter = window_painter();
  ImDrawList* list = painter.list;
  const Rgb level = tone_rgb(static_cast<Tone>(note.level));
  float right = 1092;
  if (note.button) {
    right -= layout_text(*painter.fonts, *note.button, 11, Family::Semi, 0, 2, false, 0, std::nullopt).size.x + 16;
  }
  const Galley text = layout_text_middle_elided(*painter.fonts, note.text, 13, Family::Regular, text_colour(255),
                                                right - 258, kRowHeight, kMostRows);
  // Glyphs sit on the bottom of their row: the first row's letters take the one-row strip's
  // middle, as the icon does, and the last row keeps the same margin below.
  const float letters = layout_text(*painter.fonts, "Ag", 13, Family::Regular, 0, 0, false, 0, std::nullopt).size.y;
  const float middle = top + 15;
  const float text_top = middle + letters / 2 - kRowHeight;
  const float rows = static_cast<float>(std::max<std::size_t>(text.rows.size(), 1));
  const float bottom = text_top + rows * kRowHeight + (15 - letters / 2);
  const Rect strip{{220, top}, {1120, bottom}};
  fill_rect(list, strip, colour_with_alpha(kBar, 242));
  fill_rect(list, strip, colour_with_alpha(level, 31));
  fill_rect(list, {{220, top}, {222, bottom}}, opaque(level));
  fill_rect(list, {{220, bottom - 1}, {1120, bottom}}, colour_with_alpha(level, 64));
  icons::draw_icon(list, {{234, middle - 7}, {248, middle + 7}}, icons::ICON_WARNING, opaque(level), 1.8f);
  paint_galley(painter, {256, text_top}, text, text_colour(255));
  if (note.button && link_button(1092, middle, {HAlign::Right, VAlign::Centre}, "move-note", *note.button, 11,
                                 Family::Semi, opaque(level), 2)) {
    requests.emplace_back(note.action);
  }
}

void navigation(const MainView& view, WindowFields& fields) {
  const Painter painter = window_painter();
  ImDrawList* list = painter.list;
  fill_rect(list, {{0, 40}, {220, 680}}, opaque(kBar));
  fill_rect(list, {{219, 40}, {220, 680}}, line_colour());
  for (std::size_t i = 0; i < kNavigation.size(); ++i) {
    const NavEntry& entry = kNavigation[i];
    const float top = 56 + 46 * static_cast<float>(i);
    const Rect row{{0, top}, {219, top + 44}};
    const float mid = row.centre().y;
    const bool enabled = nav_entry_enabled(view.nav_locked, entry.page);
    const bool selected = entry.page == fields.current_page;
    const Pressable p = pressable(row, widget_id("nav", entry.label), enabled, FocusGroup::Navigation);
    auto shade = [&](Colour c) { return enabled ? c : dimmed(c); };
    if (selected) {
      fill_rect(list, row, shade(colour_with_alpha(palette::kAccent, 20)));
      fill_rect(list, {{0, top}, {2, top + 44}}, shade(opaque(palette::kAccent)));
    } else if (enabled && p.hovered) {
      fill_rect(list, row, text_colour(10));
    }
    icons::draw_icon(list, {{22, mid - 9}, {40, mid + 9}}, entry.icon,
                     shade(opaque(selected ? palette::kAccent : palette::kMuted)), 1.6f);
    const Colour label = selected || (p.hovered && enabled) ? text_colour(255) : opaque(palette::kLightGrey);
    paint_text_at(painter, 52, mid, {HAlign::Left, VAlign::Centre}, entry.label, 12, Family::Semi, shade(label), 2);
    if (p.focused) outline_rect(list, {{2, top + 2}, {217, top + 42}}, focus_colour());
    if (p.clicked) {
      fields.current_page = entry.page;
      fields.path_notice.clear();
      fields.path_edit.reset();
    }
  }
  // The account card.
  fill_rect(list, {{0, 607}, {219, 608}}, line_colour());
  fill_rect(list, {{20, 626}, {56, 662}}, colour_with_alpha(palette::kAccent, 38));
  icons::draw_icon(list, {{29, 635}, {47, 653}}, icons::ICON_USER, opaque(palette::kAccent), 1.6f);
  const Galley name = layout_text_elided(*painter.fonts, view.account_name, 14, Family::Semi, text_colour(255), 0, 136);
  paint_galley(painter, {68, 624}, name, text_colour(255));
  paint_text_at(painter, 68, 648, {}, view.account_badge, 10, Family::Semi, opaque(palette::kMuted), 2);
}

// A title-bar button: hover fill, icon, tooltip; true when clicked.
bool title_button(const Rect& rect, std::string_view id, std::string_view icon, std::string_view tip,
                  Colour hover_fill) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  const Pressable p = pressable(rect, widget_id("win", id), true, FocusGroup::TitleBar);
  if (p.hovered) fill_rect(list, rect, hover_fill);
  const float x = rect.min.x + 15;
  icons::draw_icon(list, {{x, 12}, {x + 16, 28}}, icon, p.hovered ? text_colour(255) : opaque(palette::kLightGrey),
                   1.6f);
  if (p.focused) outline_rect(list, rect.grown(-2), focus_colour());
  if (p.hovered) tooltip_for(rect, tip);
  return p.clicked;
}

void title_bar(const WindowFacts& facts, Requests& requests) {
  const Painter painter = window_painter();
  fill_rect(painter.list, {{0, 0}, {1120, 40}}, opaque(kBar));
  fill_rect(painter.list, {{0, 39}, {1120, 40}}, line_colour());
  paint_text_at(painter, 20, 19.5f, {HAlign::Left, VAlign::Centre}, "VANTOR", 16, Family::Semi, text_colour(255), 6);
  // Dragging is the shell's: the application gives it the bar left of x 968 as its drag area.
  if (title_button({{968, 0}, {1014, 39}}, "music", facts.music_muted ? icons::ICON_SPEAKER_OFF : icons::ICON_SPEAKER,
                   facts.music_muted ? "Music: off" : "Music: on", text_colour(20))) {
    requests.emplace_back(request::ToggleMusic{});
  }
  if (title_button({{1014, 0}, {1060, 39}}, "Minimize", icons::ICON_MINIMIZE, "Minimize", text_colour(20))) {
    requests.emplace_back(request::MinimizeWindow{});
  }
  if (title_button({{1074, 0}, {1120, 39}}, "Close", icons::ICON_CLOSE, "Close",
                   colour_with_alpha(palette::kError, 204))) {
    requests.emplace_back(request::CloseWindow{});
  }
}

}  // namespace

Colour dimmed(Colour colour) {
  const auto alpha = static_cast<unsigned>(std::lround(static_cast<float>(alpha_of(colour)) * 0.4f));
  return (colour & ~IM_COL32_A_MASK) | (static_cast<Colour>(alpha) << IM_COL32_A_SHIFT);
}

bool nav_entry_enabled(bool nav_locked, Page entry) {
  if (!nav_locked) return true;
  // Signed out, the tournaments stay open to look at, and PLAY always leads back.
  return entry == Page::Tournaments || entry == Page::Play;
}

void main_window_ui(const MainView& view, const WindowFacts& facts, WindowFields& fields, const SidePages& side_pages,
                    Requests& requests) {
  if (fields.current_page == Page::Play) {
    play_page_ui(view, facts, fields, requests);
  } else {
    std::ranges::move(pages::side_page_ui(side_pages.states, side_pages.data, side_pages.input),
                      std::back_inserter(requests));
  }
  if (view.banner) notice_strip(*view.banner, requests);
  // The side pages begin right under the notice strip; the move's outcome is the PLAY page's.
  if (view.move_note && fields.current_page == Page::Play) move_strip(*view.move_note, view.banner ? 70 : 40, requests);
  navigation(view, fields);
  title_bar(facts, requests);
}

}  // namespace vantor::ui
