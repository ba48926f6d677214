#include "ui/kit/item_text.h"

#include <algorithm>
#include <cmath>

#include "imgui.h"
#include "imgui_internal.h"

namespace vantor::ui {
namespace {

// Where the toolkit would start a line of text in the current window: the cursor, lowered to
// the text of a framed item beside it on the same line.
ImVec2 item_text_start() {
  const ImGuiWindow* window = ImGui::GetCurrentWindow();
  return {window->DC.CursorPos.x, window->DC.CursorPos.y + window->DC.CurrLineTextBaseOffset};
}

// The room a galley takes in the toolkit's layout, in whole points: the toolkit floors a
// window's content size, which would cut the last fraction of a text off its window.
ImVec2 item_room(const Galley& galley) {
  return {std::ceil(galley.size.x), std::ceil(galley.size.y)};
}

// A label's toolkit id: "##" hides it, so that no text of the player's reaches the toolkit's
// label drawing (which would also read a "##" in it as the end of the label).
std::string hidden_label(std::string_view id_text) {
  return "##" + std::string(id_text);
}

void paint_item_galley(ImDrawList* list, ImVec2 at, const Galley& galley) {
  paint_galley({list, &current_fonts()}, at, galley, item_text_colour());
}

}  // namespace

Colour item_text_colour() {
  return ImGui::ColorConvertFloat4ToU32(ImGui::GetStyleColorVec4(ImGuiCol_Text));
}

Galley item_galley(std::string_view text, std::optional<Colour> colour, std::optional<float> wrap_width) {
  const Colour shown = colour.value_or(item_text_colour());
  return layout_text(current_fonts(), text, ImGui::GetFontSize(), Family::Regular, shown, 0, wrap_width.has_value(),
                     wrap_width.value_or(0), std::nullopt);
}

Rect text_item(std::string_view text, std::optional<Colour> colour) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 at = item_text_start();
  std::optional<float> wrap;
  if (window->DC.TextWrapPos >= 0) {
    wrap = ImGui::CalcWrapWidthForPos(window->DC.CursorPos, window->DC.TextWrapPos);
  }
  const Galley galley = item_galley(text, colour, wrap);
  const ImVec2 room = item_room(galley);
  const Rect rect{at, {at.x + room.x, at.y + room.y}};
  ImGui::ItemSize(room, 0);
  if (ImGui::ItemAdd({rect.min, rect.max}, 0)) {
    paint_item_galley(window->DrawList, at, galley);
  }
  return rect;
}

bool selectable_row(std::string_view id_text, std::string_view label, bool selected) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 at = item_text_start();
  const Galley galley = item_galley(label);
  // Laid out as wide as the label (the window grows to it), highlighted across the window.
  const bool picked = ImGui::Selectable(hidden_label(id_text).c_str(), selected, ImGuiSelectableFlags_SpanAvailWidth,
                                        item_room(galley));
  if (ImGui::IsItemVisible()) {
    paint_item_galley(list, at, galley);
  }
  return picked;
}

bool text_button(std::string_view id_text, std::string_view label) {
  const ImVec2 padding = ImGui::GetStyle().FramePadding;
  const Galley galley = item_galley(label);
  const ImVec2 room = item_room(galley);
  const bool clicked = ImGui::Button(hidden_label(id_text).c_str(), {room.x + 2 * padding.x, room.y + 2 * padding.y});
  if (ImGui::IsItemVisible()) {
    const ImVec2 at = ImGui::GetItemRectMin();
    paint_item_galley(ImGui::GetWindowDrawList(), {at.x + padding.x, at.y + padding.y}, galley);
  }
  return clicked;
}

bool checkbox_item(std::string_view id_text, std::string_view label, bool& ticked) {
  bool changed = ImGui::Checkbox(hidden_label(id_text).c_str(), &ticked);
  const ImGuiStyle& style = ImGui::GetStyle();
  ImGui::SameLine(0, style.ItemInnerSpacing.x);
  // The label is a button without a frame of its own, as tall as the box, so that the toolkit's
  // checkbox keeps its size and its label its click.
  const Galley galley = item_galley(label);
  const ImVec2 room = item_room(galley);
  const std::string label_id = hidden_label(std::string(id_text) + "-label");
  if (ImGui::InvisibleButton(label_id.c_str(), {std::max(room.x, 1.0f), ImGui::GetFrameHeight()})) {
    ticked = !ticked;
    changed = true;
  }
  if (ImGui::IsItemVisible()) {
    const ImVec2 at = ImGui::GetItemRectMin();
    paint_item_galley(ImGui::GetWindowDrawList(), {at.x, at.y + style.FramePadding.y}, galley);
  }
  return changed;
}

bool slider_item(std::string_view id_text, std::string_view label, int& value, int low, int high,
                 const std::function<std::string(int)>& value_text) {
  // An empty format: the toolkit draws no value of its own.
  const bool changed =
      ImGui::SliderInt(hidden_label(id_text).c_str(), &value, low, high, "", ImGuiSliderFlags_AlwaysClamp);
  if (ImGui::IsItemVisible()) {
    const Rect frame{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    const Galley shown = item_galley(value_text(value));
    const ImVec2 centre = frame.centre();
    paint_item_galley(ImGui::GetWindowDrawList(), {centre.x - shown.size.x / 2, centre.y - shown.size.y / 2}, shown);
  }
  ImGui::SameLine(0, ImGui::GetStyle().ItemInnerSpacing.x);
  text_item(label);
  return changed;
}

bool begin_menu_row(std::string_view id_text, std::string_view label) {
  // Painted on the menu's own window: once open, the current window is the menu beside it.
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 at = item_text_start();
  const Galley galley = item_galley(label);
  const bool open = ImGui::BeginMenu(hidden_label(id_text).c_str());
  paint_item_galley(list, at, galley);
  return open;
}

}  // namespace vantor::ui
