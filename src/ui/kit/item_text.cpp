#include "ui/kit/item_text.h"

#include <algorithm>
#include <cmath>

#include "imgui.h"
#include "imgui_internal.h"
#include "ui/kit/widgets.h"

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
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImGuiStyle& style = ImGui::GetStyle();
  const Galley galley = item_galley(label);
  const ImVec2 room = item_room(galley);
  const float square = ImGui::GetFrameHeight();
  const ImVec2 at = window->DC.CursorPos;
  // The box and its label are one item, as in the toolkit's own checkbox: pointing at the label
  // lights the box, and a click on it ticks it.
  const Rect whole{
      at,
      {at.x + square + style.ItemInnerSpacing.x + room.x, at.y + std::max(square, room.y + 2 * style.FramePadding.y)}};
  ImGui::ItemSize({whole.width(), whole.height()}, style.FramePadding.y);
  const ImGuiID id = ImGui::GetID(hidden_label(id_text).c_str());
  const Sensed hit = sense_area(whole, id, SenseKeys::Pointer);
  if (!hit.shown) {
    return false;
  }
  if (hit.clicked) {
    ticked = !ticked;
    ImGui::MarkItemEdited(id);
  }
  const Rect box{at, {at.x + square, at.y + square}};
  ImGui::RenderNavHighlight({whole.min, whole.max}, id);
  const ImGuiCol fill = hit.held && hit.hovered ? ImGuiCol_FrameBgActive
                        : hit.hovered           ? ImGuiCol_FrameBgHovered
                                                : ImGuiCol_FrameBg;
  ImGui::RenderFrame(box.min, box.max, ImGui::GetColorU32(fill), true, style.FrameRounding);
  if (ticked) {
    const float pad = std::max(1.0f, std::floor(square / 6));
    ImGui::RenderCheckMark(window->DrawList, {box.min.x + pad, box.min.y + pad}, ImGui::GetColorU32(ImGuiCol_CheckMark),
                           square - 2 * pad);
  }
  paint_item_galley(window->DrawList, {box.max.x + style.ItemInnerSpacing.x, at.y + style.FramePadding.y}, galley);
  return hit.clicked;
}

bool slider_item(std::string_view id_text, std::string_view label, int& value, int low, int high,
                 const std::function<std::string(int)>& value_text) {
  const std::string slider_label = hidden_label(id_text);
  const ImGuiID id = ImGui::GetID(slider_label.c_str());
  const bool typing_before = ImGui::TempInputIsActive(id);
  // The toolkit draws no text past a "##", so its slider paints no value of its own; the typed-
  // number field that a Ctrl+click puts in the slider's place reads the format without what
  // surrounds its "%d", and opens on the value, selected.
  const bool changed = ImGui::SliderInt(slider_label.c_str(), &value, low, high, "##%d", ImGuiSliderFlags_AlwaysClamp);
  // The value is painted on the slider only: never over the typed-number field, in the frame
  // that opens it, the frames it stands in and the one that closes it.
  const bool typing = typing_before || ImGui::TempInputIsActive(id);
  if (!typing && ImGui::IsItemVisible()) {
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
