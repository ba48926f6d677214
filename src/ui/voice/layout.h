#pragma once

// Rows in a scrolling area of the voice page: the views lay their rows out one below the other
// from the area's cursor, with nothing between them but the spaces they ask for.

#include "imgui.h"
#include "ui/kit/geometry.h"
#include "ui/kit/widgets.h"

namespace vantor::ui::voice {

// The column of the open tab (members, relays) beside the channel list: its left and right edges.
inline constexpr float kTabLeft = 508;
inline constexpr float kTabRight = 1088;

// While it lives, the toolkit leaves no room between successive items.
class ZeroItemSpacing {
 public:
  ZeroItemSpacing() { ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0, 0}); }
  ~ZeroItemSpacing() { ImGui::PopStyleVar(); }
  ZeroItemSpacing(const ZeroItemSpacing&) = delete;
  ZeroItemSpacing& operator=(const ZeroItemSpacing&) = delete;
};

inline void add_space(float h) {
  ImGui::Dummy({0, h});
}

}  // namespace vantor::ui::voice
