#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "imgui.h"
#include "ui/kit/geometry.h"
#include "ui/kit/palette.h"
#include "ui/kit/text.h"
#include "ui/kit/text_edit.h"

// How a text edit's text lies on the screen: where its caret stands, which caret place a
// click hits and what a selection covers. The text is edited in logical order while rows show
// right-to-left runs in visual order, so all three go by where each character was drawn (the
// galley's places), never by the width of the text before it.
namespace vantor::ui {

// The text as drawn: a password shows one "*" per character. Positions are byte offsets in
// the real text; `shown_offset` maps them into the shown one. Holds a view of the text: it
// lives no longer than the text does.
struct Shown {
  std::string_view text;
  std::string masked;
  bool password = false;

  std::string_view view() const { return password ? std::string_view(masked) : text; }
  std::size_t shown_offset(std::size_t at) const;
  std::size_t text_offset(std::size_t shown) const;
};

// A text edit's text laid out with its places. Offsets given and returned are byte offsets in
// the real text; x and y are relative to the text's top-left corner.
//
// A caret stands on the near side of the character after it in that character's direction (its
// right edge in a right-to-left run), and after the last character of a row on that
// character's far side; so inside a run the caret sits between the letters it separates, and
// where the direction changes it stands on the edge of the character it comes before.
struct EditLayout {
  const EditOptions* options = nullptr;
  Shown shown;
  Galley galley;  // always at least one row

  // The row the caret at this offset stands in: the last that begins at or before it.
  std::size_t row_of(std::size_t at) const;
  // The top of the caret at this offset.
  ImVec2 caret_at(std::size_t at) const;
  // The caret place on row `r` whose caret stands nearest to x.
  std::size_t hit_in_row(std::size_t r, float x) const;
  std::size_t hit(ImVec2 p) const;
  // Where End takes the caret: the row's end, or before the space a wrapped row hangs.
  std::size_t row_end(std::size_t r) const;
  // What the selection [from, to) covers, row by row and from left to right: one rectangle
  // for each stretch of the row it covers without a gap (so a selection over a change of
  // direction may be several), a selected line break as a short one after its row.
  std::vector<Rect> selection_rects(std::size_t from, std::size_t to) const;

 private:
  struct Extent {
    float x0 = 0;
    float x1 = 0;
    bool rtl = false;
  };
  // The room the shown characters [from, to) take on row `r`, when they take any.
  std::optional<Extent> extent(std::size_t r, std::size_t from, std::size_t to) const;
  // The caret's x at a shown offset within row `r`.
  float caret_x(std::size_t r, std::size_t s) const;
  // The next and previous whole characters (as the player sees them), in shown offsets.
  std::size_t next_stop(std::size_t s) const;
  std::size_t previous_stop(std::size_t s) const;
};

// Lays out `text` for an edit of this width (multi-line edits wrap at it). `text` and
// `options` must outlive the layout.
EditLayout lay_out(const Fonts& fonts, std::string_view text, const EditOptions& options, float width, Colour colour);

}  // namespace vantor::ui
