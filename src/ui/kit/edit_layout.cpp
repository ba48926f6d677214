/*
 * Answers caret, click and selection questions for a laid-out edit by looking at where each
 * character was drawn. Each method first maps a real byte offset into the shown text with
 * shown_offset, since a password shows one single-byte star per character. It then works on the
 * galley's rows and places, and maps any offset it returns back with text_offset. lay_out builds
 * the shown text and a galley with places that always has a row, and the queries rely on both.
 */
#include "ui/kit/edit_layout.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "base/utf8.h"

namespace vantor::ui {
namespace {

// Rectangles closer than this join: neighbouring characters' edges are sums of floats.
constexpr float kJoin = 0.01f;

}  // namespace

std::size_t Shown::shown_offset(std::size_t at) const {
  if (!password) {
    return at;
  }
  // This counts the lead bytes before at: in "aé" (3 bytes), offset 3 becomes shown offset 2,
  // after two stars.
  return static_cast<std::size_t>(std::count_if(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at),
                                                [](char c) { return !is_utf8_continuation(c); }));
}

std::size_t Shown::text_offset(std::size_t shown) const {
  if (!password) {
    return shown;
  }
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!is_utf8_continuation(text[i])) {
      if (seen == shown) {
        return i;
      }
      ++seen;
    }
  }
  // A shown offset past the last character maps to the end of the text.
  return text.size();
}

std::size_t EditLayout::row_of(std::size_t at) const {
  const std::size_t s = shown.shown_offset(at);
  std::size_t row = 0;
  for (std::size_t r = 0; r < galley.rows.size(); ++r) {
    // Rows come in order, so this keeps the last row that begins at or before s. Where a wrap
    // makes one row end where the next begins, the caret goes to the later row.
    if (galley.rows[r].begin <= s) {
      row = r;
    }
  }
  return row;
}

std::size_t EditLayout::next_stop(std::size_t s) const {
  return shown.shown_offset(next_character(shown.text, shown.text_offset(s)));
}

std::size_t EditLayout::previous_stop(std::size_t s) const {
  return shown.shown_offset(previous_character(shown.text, shown.text_offset(s)));
}

std::optional<EditLayout::Extent> EditLayout::extent(std::size_t r, std::size_t from, std::size_t to) const {
  // The edit lays out one section, so the places are in byte order.
  auto it = std::ranges::lower_bound(galley.places, from, {}, &Galley::Place::byte);
  std::optional<Extent> room;
  for (; it != galley.places.end() && it->byte < to; ++it) {
    if (static_cast<std::size_t>(it->row) != r) {
      continue;
    }
    if (!room) {
      room = Extent{it->x0, it->x1, it->rtl};  // the direction of the character's base
    } else {
      room->x0 = std::min(room->x0, it->x0);
      room->x1 = std::max(room->x1, it->x1);
    }
  }
  return room;
}

float EditLayout::caret_x(std::size_t r, std::size_t s) const {
  const Galley::Row& row = galley.rows[r];
  // The near side of the character after the caret comes first, then the far side of the one
  // before it; a right-to-left character's near side is its right edge, x1.
  if (s < row.end) {
    if (const auto next = extent(r, s, std::min(next_stop(s), row.end))) {
      return next->rtl ? next->x1 : next->x0;
    }
  }
  if (s > row.begin) {
    if (const auto before = extent(r, std::max(previous_stop(s), row.begin), s)) {
      return before->rtl ? before->x0 : before->x1;
    }
  }
  // Characters that take no room of their own (a bidirectional control, the second letter of
  // a ligature): the nearest character of the row that does.
  const Galley::Place* after = nullptr;
  const Galley::Place* before = nullptr;
  for (const Galley::Place& p : galley.places) {
    if (static_cast<std::size_t>(p.row) != r) {
      continue;
    }
    if (p.byte >= s && after == nullptr) {
      after = &p;
    } else if (p.byte < s) {
      before = &p;
    }
  }
  if (after != nullptr) {
    return after->rtl ? after->x1 : after->x0;
  }
  if (before != nullptr) {
    return before->rtl ? before->x0 : before->x1;
  }
  // An empty row puts the caret at its left edge.
  return 0;
}

ImVec2 EditLayout::caret_at(std::size_t at) const {
  const std::size_t r = row_of(at);
  const Galley::Row& row = galley.rows[r];
  // Clamping keeps the offset inside the row that row_of chose.
  return {caret_x(r, std::clamp(shown.shown_offset(at), row.begin, row.end)), row.top};
}

std::size_t EditLayout::hit_in_row(std::size_t r, float x) const {
  const Galley::Row& row = galley.rows[r];
  const bool wrapped = r + 1 < galley.rows.size() && galley.rows[r + 1].begin == row.end;
  std::size_t best = row.begin;
  float best_distance = std::fabs(x - caret_x(r, row.begin));
  for (std::size_t at = row.begin; at < row.end;) {
    const std::size_t next = std::min(next_stop(at), row.end);
    // This guards against a stop that does not move forward, which would loop forever.
    if (next <= at) {
      break;
    }
    at = next;
    if (wrapped && at == row.end) {
      break;  // the end of a wrapped row is the start of the next
    }
    const float distance = std::fabs(x - caret_x(r, at));
    // The strict < keeps the earlier place when two carets are equally far from x.
    if (distance < best_distance) {
      best_distance = distance;
      best = at;
    }
  }
  return shown.text_offset(best);
}

std::size_t EditLayout::hit(ImVec2 p) const {
  // A point below every row hits the last row; lay_out guarantees a row, so size() - 1 does not
  // wrap around.
  std::size_t r = galley.rows.size() - 1;
  for (std::size_t i = 0; i < galley.rows.size(); ++i) {
    if (p.y < galley.rows[i].top + galley.rows[i].height) {
      r = i;
      break;
    }
  }
  return hit_in_row(r, p.x);
}

std::size_t EditLayout::row_end(std::size_t r) const {
  const Galley::Row& row = galley.rows[r];
  const bool wrapped = r + 1 < galley.rows.size() && galley.rows[r + 1].begin == row.end;
  const std::size_t end = shown.text_offset(row.end);
  if (!wrapped) {
    return end;
  }
  const std::size_t before = previous_character(shown.text, end);
  // For a row "ab " wrapped before "cd", End stops at 2, before the hanging space, unless stepping
  // back would leave the row.
  return shown.shown_offset(before) >= row.begin ? before : end;
}

std::vector<Rect> EditLayout::selection_rects(std::size_t from, std::size_t to) const {
  const std::size_t lo = shown.shown_offset(std::min(from, to));
  const std::size_t hi = shown.shown_offset(std::max(from, to));
  std::vector<std::vector<std::pair<float, float>>> spans(galley.rows.size());
  for (auto it = std::ranges::lower_bound(galley.places, lo, {}, &Galley::Place::byte);
       it != galley.places.end() && it->byte < hi; ++it) {
    // Characters that take no room add nothing to the selection.
    if (it->x1 > it->x0) {
      spans[static_cast<std::size_t>(it->row)].emplace_back(it->x0, it->x1);
    }
  }
  const std::string_view view = shown.view();
  std::vector<Rect> rects;
  for (std::size_t r = 0; r < galley.rows.size(); ++r) {
    const Galley::Row& row = galley.rows[r];
    auto& row_spans = spans[r];
    // A line break that ends this row and lies inside the selection gets a stub a third of the
    // font size wide.
    if (lo <= row.end && hi > row.end && row.end < view.size() && view[row.end] == '\n') {
      row_spans.emplace_back(row.width, row.width + options->size / 3);  // the selected line break
    }
    std::ranges::sort(row_spans);
    for (std::size_t i = 0; i < row_spans.size(); ++i) {
      const auto [x0, x1] = row_spans[i];
      // Sorted spans that touch, within kJoin, merge into one rectangle; the i > 0 test keeps a
      // row's first span from merging into the previous row's last rectangle.
      if (i > 0 && x0 <= rects.back().max.x + kJoin) {
        rects.back().max.x = std::max(rects.back().max.x, x1);
        continue;
      }
      rects.push_back({{x0, row.top}, {x1, row.top + row.height}});
    }
  }
  return rects;
}

EditLayout lay_out(const Fonts& fonts, std::string_view text, const EditOptions& options, float width, Colour colour) {
  EditLayout layout;
  layout.options = &options;
  layout.shown = Shown{text, {}, options.password};
  if (options.password) {
    // One star per lead byte, matching shown_offset.
    layout.shown.masked.assign(
        static_cast<std::size_t>(std::ranges::count_if(text, [](char c) { return !is_utf8_continuation(c); })), '*');
  }
  LayoutOptions how;
  if (options.multiline) {
    // Only multi-line edits wrap; a single-line edit runs on past any width.
    how.wrap_width = width;
  }
  how.with_places = true;
  layout.galley =
      layout_sections(fonts, {{std::string(layout.shown.view()), options.size, options.family, colour, 0}}, how);
  if (layout.galley.rows.empty()) {
    // Empty text gives no rows, so one empty row is added to keep every rows[] index valid.
    layout.galley.rows.push_back({0, options.size, 0, 0, 0});
  }
  return layout;
}

}  // namespace vantor::ui
