#pragma once

#include <cstdint>

#include "base/tone.h"
#include "imgui.h"

namespace vantor::ui {

// A colour as the window paints it: straight (not premultiplied) RGBA packed the way the
// toolkit's painter takes it.
using Colour = ImU32;

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  bool operator==(const Rgb&) const = default;
};

// The one place where a colour "at alpha n" becomes a paintable colour. The launcher's
// colours are specified as premultiplied RGBA made from the unmultiplied colour; the painter
// blends straight alpha, and the two describe the same pixel, so the RGB stays as it is.
constexpr Colour colour_with_alpha(Rgb rgb, std::uint8_t alpha) {
  if (alpha == 0) {
    return 0;
  }
  return IM_COL32(rgb.r, rgb.g, rgb.b, alpha);
}
constexpr Colour opaque(Rgb rgb) {
  return colour_with_alpha(rgb, 255);
}
constexpr std::uint8_t alpha_of(Colour colour) {
  return static_cast<std::uint8_t>(colour >> IM_COL32_A_SHIFT);
}

namespace palette {
inline constexpr Rgb kBackground{10, 13, 15};
inline constexpr Rgb kField{5, 7, 8};
inline constexpr Rgb kText{244, 246, 247};
inline constexpr Rgb kAccent{92, 200, 255};
inline constexpr Rgb kAccentHover{125, 212, 255};
inline constexpr Rgb kLightGrey{200, 207, 210};
inline constexpr Rgb kMuted{169, 178, 182};
inline constexpr Rgb kBoxBorder{118, 118, 118};
inline constexpr Rgb kWhite{255, 255, 255};
inline constexpr Rgb kOrange{255, 138, 76};
inline constexpr Rgb kError{255, 77, 77};
inline constexpr Rgb kGreen{111, 220, 140};
inline constexpr Rgb kYellow{255, 209, 102};
}  // namespace palette

constexpr Colour text_colour(std::uint8_t alpha) {
  return colour_with_alpha(palette::kText, alpha);
}
constexpr Colour line_colour() {
  return text_colour(31);
}
constexpr Colour field_fill() {
  return colour_with_alpha(palette::kField, 204);
}
constexpr Colour field_border() {
  return text_colour(77);
}
constexpr Colour hint_colour() {
  return text_colour(85);
}
constexpr Colour focus_colour() {
  return colour_with_alpha(palette::kAccent, 176);
}
constexpr Colour selection_colour() {
  return colour_with_alpha(palette::kAccent, 85);
}

// The tone colours: accent, orange, red, green, grey; plain is the text colour.
[[nodiscard]] Rgb tone_rgb(Tone tone);
// The colour of a status line or a panel line in a tone: as `tone_rgb`, but a muted line is
// the lighter grey, to stay readable as running text.
[[nodiscard]] Rgb tone_text_rgb(Tone tone);
// The colour with its alpha multiplied by `opacity` (0..1): a faded part of a view.
Colour with_opacity(Colour colour, float opacity);

// Every custom painting goes through this, so that a disabled area (the toolkit's style
// alpha below 1) fades its shapes and texts like the toolkit's own widgets.
Colour faded(Colour colour);

// The toolkit's dark style with the launcher's colours, as each application creator sets it.
void apply_window_style(ImGuiStyle& style);

}  // namespace vantor::ui
