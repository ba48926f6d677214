#pragma once

// The foot bar of the pages beside PLAY (a status line at the left, right-aligned buttons) and
// the small outlined badge the pages and the voice views share.

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "ui/kit/geometry.h"
#include "ui/kit/palette.h"
#include "ui/kit/text.h"
#include "ui/kit/widgets.h"

namespace vantor::ui {

// The bar's middle line.
inline constexpr float kBarMiddle = 632.5f;

// The foot bar.

struct BarButton {
  std::string_view label;
  std::uint8_t look = ButtonStyle::kSecondary;
};

struct BarPlace {
  Rect rect;
  ButtonStyle style;
};

struct BarLayout {
  std::vector<BarPlace> buttons;  // in the list's order, left to right
  float status_width = 0;         // the room for the status line left of the buttons
};

// Where the buttons go: from the right edge at x 1092, the last entry the large one (size 15,
// at least 200 wide, 52 high), every other one size 12 and 48 high, 24 apart, all centred on
// the bar's middle line. `width` gives a button's width for its label and style.
[[nodiscard]] BarLayout layout_action_bar(std::span<const BarButton> buttons,
                                          const std::function<float(std::string_view, ButtonStyle)>& width);

// The status line laid out in its room (`BarLayout::status_width`): wrapped, in at most the four
// rows the bar holds; only a text longer than that ends with "…".
[[nodiscard]] Galley layout_bar_status(const Fonts& fonts, std::string_view status, Colour colour, float width);

struct BarClick {
  bool clicked = false;
  std::size_t index = 0;  // the clicked entry's position in the list
};

// Draws the foot bar; its buttons' ids are "page-" followed by the label.
BarClick page_action_bar(std::string_view status, Colour status_colour, std::span<const BarButton> buttons);

// A small outlined label whose right edge is `right`; gives its width (the text's + 14).
float draw_badge(float right, float top, std::string_view text, Rgb colour);

}  // namespace vantor::ui
