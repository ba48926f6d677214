/*
 * Turns colours into what the painter takes. It scales alpha, fades painting by the toolkit's
 * style alpha, maps tones to palette colours and builds the launcher's toolkit style.
 */
#include "ui/kit/palette.h"

#include <cmath>

namespace vantor::ui {

Colour with_opacity(Colour colour, float opacity) {
  // Rounds the scaled alpha and keeps the RGB bits by masking, e.g. alpha 200 at opacity 0.5 gives
  // 100.
  const auto alpha = static_cast<std::uint8_t>(std::lround(static_cast<float>(alpha_of(colour)) * opacity));
  return (colour & ~IM_COL32_A_MASK) | (static_cast<Colour>(alpha) << IM_COL32_A_SHIFT);
}

Colour faded(Colour colour) {
  const float alpha = ImGui::GetStyle().Alpha;
  // At full style alpha the colour is returned as it is.
  if (alpha >= 1.0f) {
    return colour;
  }
  return with_opacity(colour, alpha);
}

namespace {
// Channels go from 0–255 to 0–1, e.g. 92 becomes about 0.361.
ImVec4 vec(Rgb rgb, float alpha = 1.0f) {
  return {rgb.r / 255.0f, rgb.g / 255.0f, rgb.b / 255.0f, alpha};
}
}  // namespace

void apply_window_style(ImGuiStyle& style) {
  // Starts from the dark preset, so each colour not set below keeps that preset's value.
  ImGui::StyleColorsDark(&style);
  ImVec4* c = style.Colors;
  c[ImGuiCol_Text] = vec(palette::kText);
  c[ImGuiCol_WindowBg] = vec(palette::kBackground);
  c[ImGuiCol_ChildBg] = vec(palette::kBackground);
  c[ImGuiCol_PopupBg] = vec(palette::kBackground);
  c[ImGuiCol_FrameBg] = vec(palette::kField);
  // Alpha 85 is the same as selection_colour, and 31 on the borders is the same as line_colour.
  c[ImGuiCol_TextSelectedBg] = vec(palette::kAccent, 85 / 255.0f);
  // The accent strokes: the 1 px selection outline is the navigation highlight; the toolkit has
  // no setting for the text cursor, which the widget kit's text edits paint again 1.5 px wide
  // in the accent.
  c[ImGuiCol_NavHighlight] = vec(palette::kAccent);
  c[ImGuiCol_Border] = vec(palette::kText, 31 / 255.0f);
  c[ImGuiCol_Separator] = vec(palette::kText, 31 / 255.0f);
  // Windows and child windows draw no border; popups keep a 1-point border.
  style.WindowBorderSize = 0;
  style.ChildBorderSize = 0;
  style.PopupBorderSize = 1;
  style.WindowPadding = {0, 0};
  style.WindowRounding = 0;
  style.FrameRounding = 0;
  style.PopupRounding = 0;
  style.ScrollbarRounding = 0;
  style.GrabRounding = 0;
  style.AntiAliasedLines = true;
  style.AntiAliasedFill = true;
}

Rgb tone_rgb(Tone tone) {
  switch (tone) {
    case Tone::Accent:
      return palette::kAccent;
    case Tone::Warn:
      return palette::kOrange;
    case Tone::Danger:
      return palette::kError;
    case Tone::Ok:
      return palette::kGreen;
    case Tone::Muted:
      return palette::kMuted;
    // Plain, and any value not listed, falls through to the text colour.
    case Tone::Plain:
      break;
  }
  return palette::kText;
}

Rgb tone_text_rgb(Tone tone) {
  return tone == Tone::Muted ? palette::kLightGrey : tone_rgb(tone);
}

}  // namespace vantor::ui
