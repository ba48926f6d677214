#pragma once

#include "imgui.h"

namespace vantor::ui {

// An axis-aligned rectangle in window points: min is the top-left corner, max the
// bottom-right one.
struct Rect {
  ImVec2 min;
  ImVec2 max;

  static Rect from_size(float x, float y, float w, float h) { return {{x, y}, {x + w, y + h}}; }
  float width() const { return max.x - min.x; }
  float height() const { return max.y - min.y; }
  ImVec2 centre() const { return {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f}; }
  Rect grown(float by) const { return {{min.x - by, min.y - by}, {max.x + by, max.y + by}}; }
  bool contains(ImVec2 p) const { return p.x >= min.x && p.y >= min.y && p.x < max.x && p.y < max.y; }
  bool operator==(const Rect& o) const {
    return min.x == o.min.x && min.y == o.min.y && max.x == o.max.x && max.y == o.max.y;
  }
};

}  // namespace vantor::ui
