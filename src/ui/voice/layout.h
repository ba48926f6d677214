#pragma once

// Rows in a scrolling area of the voice page: the views lay their rows out one below the other
// from the area's cursor, with nothing between them but the spaces they ask for.

#include "imgui.h"
#include "ui/kit/geometry.h"

namespace vantor::ui::voice {

// While it lives, the toolkit leaves no room between successive items.
class ZeroItemSpacing {
 public:
  ZeroItemSpacing() { ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0, 0}); }
  ~ZeroItemSpacing() { ImGui::PopStyleVar(); }
  ZeroItemSpacing(const ZeroItemSpacing&) = delete;
  ZeroItemSpacing& operator=(const ZeroItemSpacing&) = delete;
};

// The next `w` x `h` of the layout.
inline Rect take_row(float w, float h) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy({w, h});
  return {at, {at.x + w, at.y + h}};
}

inline void add_space(float h) {
  ImGui::Dummy({0, h});
}

}  // namespace vantor::ui::voice
