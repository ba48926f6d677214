#include "ui/pages/side_page.h"

#include <algorithm>

#include "base/player_texts.h"
#include "imgui.h"
#include "ui/app/app.h"
#include "ui/kit/text.h"
#include "ui/pages/lists.h"
#include "ui/pages/report_bug.h"
#include "ui/pages/settings.h"
#include "ui/pages/tournaments_page.h"
#include "ui/pages/two_factor_page.h"

namespace vantor::ui::pages {
namespace {

constexpr float kBarRight = 1092;
constexpr float kBarGap = 24;

void fill(const Rect& rect, Colour colour) {
  ImGui::GetWindowDrawList()->AddRectFilled(rect.min, rect.max, faded(colour));
}

// The pages whose own issues are still to come show their heading only.
void heading_only(std::string_view kicker, std::string_view title) {
  side_page_heading(kicker, title, {});
}

}  // namespace

std::optional<UiAction> side_page_ui(LauncherApp& app, const EngineState& state, const PageInput& input) {
  fill({{220, 40}, {1120, 584}}, opaque(palette::kBackground));
  switch (app.current_page) {
    case Page::PatchNotes:
      patch_notes_page(app, state);
      return std::nullopt;
    case Page::KnownIssues:
      known_issues_page(app, state, input.now);
      return std::nullopt;
    case Page::ReportBug:
      report_bug_page(app, state, input.ctrl_enter);
      return std::nullopt;
    case Page::Settings:
      if (app.two_factor.section_open) {
        two_factor_settings_page(app, state, input.now, input.plain_enter);
        return std::nullopt;
      }
      return settings_page(app, state);
    case Page::Tournaments:
      tournaments::tournaments_page(app, state, input.now);
      return std::nullopt;
    case Page::TeamVoice:
      // FIXME: the team-voice page comes with its own work.
      heading_only("Team voice", "Team voice");
      return std::nullopt;
    case Page::Play:
      break;
  }
  return std::nullopt;
}

void side_page_heading(std::string_view kicker, std::string_view title, std::string_view subtitle, Rgb kicker_colour) {
  const Painter painter = window_painter();
  paint_text_at(painter, kColumnLeft, 72, {}, to_upper(kicker), 11, Family::Semi, opaque(kicker_colour), 2);
  const Galley heading = layout_text(*painter.fonts, title, 32, Family::Light, text_colour(255), 1, false, 0, {});
  paint_galley(painter, {kColumnLeft, 99 + (35.2f - heading.size.y) / 2}, heading, text_colour(255));
  if (subtitle.empty()) return;
  const Galley sub =
      layout_text_elided(*painter.fonts, subtitle, 14, Family::Regular, opaque(palette::kLightGrey), 0, kColumnWidth);
  paint_galley(painter, {kColumnLeft, 136}, sub, opaque(palette::kLightGrey));
}

BarLayout layout_action_bar(std::span<const BarButton> buttons,
                            const std::function<float(std::string_view, ButtonStyle)>& width) {
  BarLayout layout;
  layout.buttons.resize(buttons.size());
  float right = kBarRight;
  for (std::size_t i = buttons.size(); i-- > 0;) {
    const bool large = i + 1 == buttons.size();
    const ButtonStyle style{large ? 15.0f : 12.0f, large ? 4.0f : 2.5f, buttons[i].look};
    float w = width(buttons[i].label, style);
    if (large) w = std::max(w, 200.0f);
    const float h = large ? 52 : 48;
    const float top = kBarMiddle - h / 2;
    layout.buttons[i] = {{{right - w, top}, {right, top + h}}, style};
    right = right - w - kBarGap;
  }
  layout.status_width = buttons.empty() ? 840 : layout.buttons.front().rect.min.x - kBarGap - kColumnLeft;
  return layout;
}

BarClick page_action_bar(std::string_view status, Colour status_colour, std::span<const BarButton> buttons) {
  fill({{220, 584}, {1120, 680}}, opaque(palette::kField));
  fill({{220, 584}, {1120, 585}}, line_colour());
  const BarLayout layout = layout_action_bar(buttons, button_width);
  const Painter painter = window_painter();
  const Galley text = layout_text_elided(*painter.fonts, status, 13, Family::Regular, status_colour, 0,
                                         std::max(0.0f, layout.status_width));
  paint_galley(painter, {kColumnLeft, kBarMiddle - text.size.y / 2}, text, status_colour);
  BarClick click;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    const std::string id = "page-" + std::string(buttons[i].label);
    if (button(layout.buttons[i].rect, id, buttons[i].label, layout.buttons[i].style)) {
      click = {true, i};
    }
  }
  return click;
}

float draw_badge(float right, float top, std::string_view text, Rgb colour) {
  const Painter painter = window_painter();
  const Galley label = layout_text(*painter.fonts, text, 10, Family::Semi, opaque(colour), 2, false, 0, {});
  const float w = label.size.x + 14;
  const Rect box{{right - w, top}, {right, top + 20}};
  fill(box, colour_with_alpha(colour, 20));
  outline_rect(painter.list, box, opaque(colour));
  paint_galley(painter, {box.min.x + 8, top + (20 - label.size.y) / 2}, label, opaque(colour));
  return w;
}

Rect take_rect(float height) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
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
  const Rect slot = take_rect(galley.size.y);
  paint_galley(painter, {slot.min.x + style.indent, slot.min.y}, galley, style.colour);
  return slot;
}

std::string count_text(std::size_t count, std::string_view one, std::string_view many) {
  if (count == 1) return "1 " + std::string(one);
  return grouped_number_text(count) + " " + std::string(many);
}

}  // namespace vantor::ui::pages
