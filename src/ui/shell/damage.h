#pragma once

// Which parts of the window changed between two frames, so that the shell redraws only those
// (a software renderer pays for every pixel it shades) and nothing at all when the picture is
// the same.
//
// The window is cut into square tiles. Each tile keeps a hash of every triangle that touches
// it, in drawing order (corners, colours, texture coordinates, texture and clip rectangle); a
// tile whose hash differs from the previous frame's is damaged. A change of drawing order
// that touches a tile changes its hash too. Two different pictures that hash alike are
// possible in principle (64-bit hashes), not in practice.

#include <cstdint>
#include <vector>

#include "imgui.h"
#include "ui/kit/geometry.h"

namespace vantor::ui {

class DamageTracker {
 public:
  static constexpr int kTile = 32;  // tile side, display points

  // Compares a rendered frame's draw data with the previous frame's and keeps it for the
  // next. Gives the damaged area as few rectangles (whole tiles, display coordinates clipped
  // to the display); `whole` damages everything (expose, resize, focus, the first frame).
  // Empty: the picture did not change.
  std::vector<Rect> update(const ImDrawData& data, bool whole);

 private:
  int columns_ = 0;
  int rows_ = 0;
  ImVec2 size_{0, 0};
  std::vector<std::uint64_t> tiles_;  // the previous frame's hashes, row by row
};

// Keeps only the triangles of `data` that touch the rectangles, each command's clip
// rectangle cut down to them, so that rendering it repaints those rectangles and nothing
// else. Changes the frame's draw lists, which the toolkit rebuilds in the next frame.
void restrict_draw_data(ImDrawData& data, const std::vector<Rect>& rects);

}  // namespace vantor::ui
