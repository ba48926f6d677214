/*
 * Draws the frame shared by the pages beside PLAY and hands each frame to the page
 * `states.current_page` names, returning that page's requests. The other functions are layout
 * helpers. The heading block paints at fixed positions. take_rect, add_space and wrapped_paragraph
 * advance the current ImGui layout's cursor down the 836-wide column, so the order of the calls is
 * the order of the rows on screen.
 */
#include "ui/pages/side_page.h"

#include <algorithm>

#include "base/player_texts.h"
#include "imgui.h"
#include "ui/kit/text.h"
#include "ui/pages/lists.h"
#include "ui/pages/report_bug.h"
#include "ui/pages/settings.h"
#include "ui/pages/tournaments_page.h"
#include "ui/pages/two_factor_page.h"
#include "ui/pages/voice_page.h"

namespace vantor::ui::pages {

Requests side_page_ui(PageStates& states, const PageData& data, const PageInput& input) {
  fill_rect({{220, 40}, {1120, 584}}, opaque(palette::kBackground));
  const EngineState& state = data.state;
  // PATCH NOTES and KNOWN ISSUES take the page by reference and give no requests. PLAY is not
  // drawn here and gives none either.
  switch (states.current_page) {
    case Page::PatchNotes:
      patch_notes_page(states.current_page, state);
      return {};
    case Page::KnownIssues:
      known_issues_page(states.current_page, state, input.now);
      return {};
    case Page::ReportBug:
      return report_bug_page(states.bug_form, state, input);
    case Page::Settings:
      // While the two-factor section is open, it replaces SETTINGS for the whole frame.
      if (states.two_factor.section_open) return two_factor_settings_page(states, state, input);
      return settings_page(states, state, input);
    case Page::Tournaments:
      return tournaments::tournaments_page(states, data, input.now);
    case Page::TeamVoice:
      return voice_page(states, data, input.has_engine);
    case Page::Play:
      break;
  }
  return {};
}

void side_page_heading(std::string_view kicker, std::string_view title, std::string_view subtitle, Rgb kicker_colour) {
  const Painter painter = window_painter();
  paint_text_at(painter, kColumnLeft, 72, {}, to_upper(kicker), 11, Family::Semi, opaque(kicker_colour), 2);
  const Galley heading = layout_text(*painter.fonts, title, 32, Family::Light, text_colour(255), 1, false, 0, {});
  // The title is centred in a 35.2-high band from y 99: a galley 32 high is drawn at 99 + 1.6 =
  // 100.6.
  paint_galley(painter, {kColumnLeft, 99 + (35.2f - heading.size.y) / 2}, heading, text_colour(255));
  if (subtitle.empty()) return;
  const Galley sub =
      layout_text_elided(*painter.fonts, subtitle, 14, Family::Regular, opaque(palette::kLightGrey), 0, kColumnWidth);
  paint_galley(painter, {kColumnLeft, 136}, sub, opaque(palette::kLightGrey));
}

Rect take_rect(float height) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // ImGui advances the cursor by the dummy's size, which is what reserves the slot; a negative
  // height moves it by nothing.
  ImGui::Dummy({kColumnWidth, std::max(height, 0.0f)});
  return {at, {at.x + kColumnWidth, at.y + height}};
}

void add_space(float height) {
  ImGui::Dummy({0, height});
}

Rect wrapped_paragraph(std::string_view text, const ParagraphStyle& style) {
  const Painter painter = window_painter();
  const Galley galley =
      layout_text(*painter.fonts, text, style.size, style.family, style.colour, style.letter_spacing, true,
                  kColumnWidth - style.indent, style.fixed_rows ? std::optional<float>(18.2f) : std::nullopt);
  // The slot is exactly as tall as the wrapped text, so the next call lands directly below it; the
  // indent shifts only the text, not the slot.
  const Rect slot = take_rect(galley.size.y);
  paint_galley(painter, {slot.min.x + style.indent, slot.min.y}, galley, style.colour);
  return slot;
}

std::string count_text(std::size_t count, std::string_view one, std::string_view many) {
  if (count == 1) return "1 " + std::string(one);
  return grouped_number_text(count) + " " + std::string(many);
}

}  // namespace vantor::ui::pages
