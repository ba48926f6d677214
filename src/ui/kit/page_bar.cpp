/*
 * Lays out and paints the foot bar and the badge. layout_action_bar places the buttons from the
 * right edge leftward and leaves the room left of them for the status. layout_bar_status wraps the
 * status into that room. page_action_bar paints the bar's background and top line, then the
 * status, then each button, and reports a click. draw_badge stands apart from the bar.
 */
#include "ui/kit/page_bar.h"

#include <algorithm>
#include <string>

#include "imgui.h"
#include "ui/kit/text.h"

namespace vantor::ui {
namespace {

constexpr float kBarRight = 1092;
constexpr float kBarGap = 24;
constexpr float kBarLeft = 252;  // the pages' text column
// The status's rows: four fit the bar's 96 points with room above and below.
constexpr float kStatusRow = 18;
// Four rows of 18 make 72 points of text, centred in the 96-point bar (y 584 to 680).
constexpr int kStatusRows = 4;

}  // namespace

BarLayout layout_action_bar(std::span<const BarButton> buttons,
                            const std::function<float(std::string_view, ButtonStyle)>& width) {
  BarLayout layout;
  layout.buttons.resize(buttons.size());
  float right = kBarRight;
  // Walks from the last entry backward so each button ends 24 points left of the one after it. For
  // example, widths 120 and 150: the large one is raised to 200 and spans 892 to 1092, the other
  // 748 to 868, and status_width is 748 − 24 − 252 = 472.
  for (std::size_t i = buttons.size(); i-- > 0;) {
    const bool large = i + 1 == buttons.size();
    const ButtonStyle style{large ? 15.0f : 12.0f, large ? 4.0f : 2.5f, buttons[i].look};
    float w = width(buttons[i].label, style);
    if (large) w = std::max(w, 200.0f);
    const float h = large ? 52 : 48;
    // Centres the button on the middle line, e.g. the large one's top is 632.5 − 26 = 606.5.
    const float top = kBarMiddle - h / 2;
    layout.buttons[i] = {{{right - w, top}, {right, top + h}}, style};
    right = right - w - kBarGap;
  }
  // With no buttons the status gets 840 points, which is kBarRight − kBarLeft.
  layout.status_width = buttons.empty() ? 840 : layout.buttons.front().rect.min.x - kBarGap - kBarLeft;
  return layout;
}

Galley layout_bar_status(const Fonts& fonts, std::string_view status, Colour colour, float width) {
  // A sentence beside many buttons (a voice note beside RETRY NOW and three more) takes two or
  // three rows rather than losing its end.
  LayoutOptions options;
  // Buttons wide enough to pass kBarLeft make status_width negative; that is clamped to zero here.
  options.wrap_width = std::max(0.0f, width);
  options.line_height = kStatusRow;
  options.max_rows = kStatusRows;
  return layout_sections(fonts, {{std::string(status), 13, Family::Regular, colour, 0}}, options);
}

BarClick page_action_bar(std::string_view status, Colour status_colour, std::span<const BarButton> buttons) {
  fill_rect({{220, 584}, {1120, 680}}, opaque(palette::kField));
  fill_rect({{220, 584}, {1120, 585}}, line_colour());
  const BarLayout layout = layout_action_bar(buttons, button_width);
  const Painter painter = window_painter();
  const Galley text = layout_bar_status(*painter.fonts, status, status_colour, layout.status_width);
  paint_galley(painter, {kBarLeft, kBarMiddle - text.size.y / 2}, text, status_colour);
  BarClick click;
  // Every button is drawn; if more than one reports a click, the last one wins, and with none the
  // result stays {false, 0}.
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    // Ids come from the label alone, so two entries with the same label share one id.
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
  // The text plus 8 points of padding on the left and 6 on the right.
  const float w = label.size.x + 14;
  const Rect box{{right - w, top}, {right, top + 20}};
  fill_rect(box, colour_with_alpha(colour, 20));
  outline_rect(painter.list, box, opaque(colour));
  paint_galley(painter, {box.min.x + 8, top + (20 - label.size.y) / 2}, label, opaque(colour));
  return w;
}

}  // namespace vantor::ui
