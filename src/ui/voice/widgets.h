#pragma once

// The painted widgets the voice page, its settings panel, the channel list and the member
// lists share: a slider, a compact button, an unread-count badge and a member's avatar tile.
// They draw at absolute window positions on the kit and keep nothing between frames; the
// slider's and the button's interaction state lives in the toolkit under their ids.

#include <cstdint>
#include <string>
#include <string_view>

#include "ui/kit/geometry.h"
#include "ui/kit/text.h"
#include "ui/kit/widgets.h"

namespace vantor::ui::voice {

struct SliderResult {
  bool changed = false;
  float value = 0;  // use only when changed
};
// A horizontal slider 21 high with its track at y + 9..12. Its id is ("voice-slider", key). A
// disabled slider is drawn muted, only senses hovering and never changes. An enabled one takes
// the keyboard as every slider does (ui/kit/widgets.h); an arrow press moves it by `key_step`,
// which callers choose so that one press changes what the value stands for by one step.
SliderResult voice_slider(std::string_view key, float x, float y, float width, float value, float min, float max,
                          bool enabled, float key_step);
// The value under the pointer at `pointer_x` on a slider from x to x + width: the ends beyond
// either edge give exactly min or max.
[[nodiscard]] float slider_value_at(float pointer_x, float x, float width, float min, float max);

struct CompactButtonResult {
  bool clicked = false;
  float width = 0;  // also for the disabled look, so the layout after it stays put
};
// A button 28 high, as wide as its label (semi 11, spacing 2) plus 26; `look` is the kit's
// ButtonStyle look.
CompactButtonResult compact_button(float x, float y, std::string_view id, std::string_view label, std::uint8_t look);

// "1" to "99", then "99+"; empty for 0.
[[nodiscard]] std::string count_badge_text(std::uint32_t count);
// A pill 18 high whose right edge is `right` and whose middle is `centre_y`; nothing for 0.
void count_badge(const Painter& painter, float right, float centre_y, std::uint32_t count);

// The tile's letter: the name's first letter or digit, upper-cased (possibly several characters,
// as "ß" gives "SS"); "?" when the name has none.
[[nodiscard]] std::string avatar_letter(std::string_view name);
// A member's tile: the letter on a pale accent square, dimmed when deafened, with a green ring
// that thickens with the level while talking.
void avatar_tile(const Painter& painter, const Rect& rect, std::string_view name, bool talking, float level,
                 bool deafened);

}  // namespace vantor::ui::voice
