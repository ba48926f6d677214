#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ui/kit/geometry.h"
#include "ui/kit/palette.h"
#include "ui/kit/text.h"

// The toolkit's own items (rows of lists and menus, buttons, checkboxes, sliders, lines of
// popups and tooltips) with their words laid out and painted by the kit, as every label of the
// window is: through the fallback faces, with Arabic letters joined and right-to-left runs in
// visual order. The toolkit places the items and takes their clicks; it never draws their
// words. Each text is in the toolkit's font (regular, at its size) and in its text colour unless
// told otherwise, faded with the rest of a disabled stretch.
namespace vantor::ui {

// A text laid out in the toolkit's font, as the items below paint it. Wrapped at `wrap_width`
// when one is given.
Galley item_galley(std::string_view text, std::optional<Colour> colour = std::nullopt,
                   std::optional<float> wrap_width = std::nullopt);
// The toolkit's text colour (before the fade of a disabled stretch).
Colour item_text_colour();

// A text as one item of the current window's layout, where the toolkit would put a line of its
// own: wrapped at the wrap position pushed with `ImGui::PushTextWrapPos`, when one is.
// Gives where it stands.
Rect text_item(std::string_view text, std::optional<Colour> colour = std::nullopt);
// A row that can be picked (a list's entry, a menu's row): the toolkit's selectable, as wide as
// the window, with `label` on it. `id_text` tells it from its neighbours. True when picked.
bool selectable_row(std::string_view id_text, std::string_view label, bool selected);
// A toolkit button as large as its label with the frame's padding round it. True when clicked.
bool text_button(std::string_view id_text, std::string_view label);
// A toolkit checkbox with `label` beside it, one item with its box: pointing at the label lights
// the box and a click on it ticks it, as on the box. True when `ticked` changed.
bool checkbox_item(std::string_view id_text, std::string_view label, bool& ticked);
// A toolkit slider over [low, high], `value_text` of its value in the middle of its frame and
// `label` beside it. A Ctrl+click puts the toolkit's typed-number field in the frame's place,
// opening on the value, selected, with nothing painted over it. True when `value` changed.
bool slider_item(std::string_view id_text, std::string_view label, int& value, int low, int high,
                 const std::function<std::string(int)>& value_text);
// A menu's row that opens a menu beside it: as `ImGui::BeginMenu`, whose `ImGui::EndMenu` the
// caller calls when this gives true.
bool begin_menu_row(std::string_view id_text, std::string_view label);

}  // namespace vantor::ui
