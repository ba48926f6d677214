/*
 * Draws the widgets the voice page shares through ImGui's draw list, each call laying out, sensing
 * and painting in one go with no state of its own kept between frames. The slider maps its value
 * onto the track, and slider_value_at maps a pointer back onto a value. The compact button and the
 * badge measure their label with the same font settings they paint with, so the measured size
 * matches what is drawn. avatar_letter picks the character that avatar_tile paints on its square.
 */
#include "ui/voice/widgets.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>

#include "base/utf8.h"
#include "imgui_internal.h"
#include "ui/kit/palette.h"

namespace vantor::ui::voice {
namespace {

// Converts the kit's Rect into ImGui's rectangle for the toolkit calls that take one.
ImRect im(const Rect& r) {
  return {r.min, r.max};
}

// Unicode's Alphabetic property, or a number (decimal digits, letter numbers, other numbers).
bool letter_or_digit(char32_t c) {
  // ASCII takes a quick path with no ICU lookup: only a–z, A–Z and 0–9 count, so spaces and
  // punctuation are skipped.
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  }
  const auto code = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(code, UCHAR_ALPHABETIC)) {
    return true;
  }
  const auto type = u_charType(code);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace

// t is the pointer's share of the track, clamped to 0..1, and a zero or negative width gives min.
// The ends return min and max exactly rather than through the multiply, so rounding can't leave
// them a hair off. Example: x 100, width 200, pointer 150, range 0..200 gives t 0.25 and 50;
// pointer 90 gives 0.
float slider_value_at(float pointer_x, float x, float width, float min, float max) {
  const float t = width > 0 ? std::clamp((pointer_x - x) / width, 0.0f, 1.0f) : 0.0f;
  if (t <= 0) {
    return min;
  }
  if (t >= 1) {
    return max;
  }
  return min + (max - min) * t;
}

SliderResult voice_slider(std::string_view key, float x, float y, float width, float value, float min, float max,
                          bool enabled, float key_step) {
  const ImGuiID id = widget_id("voice-slider", key);
  // The sensed area reaches 6 past each end of the track, so the knob, 3 wide on either side of
  // the value, can still be grabbed at min and at max.
  const Rect area{{x - 6, y}, {x + width + 6, y + 21}};
  bool hovered = false;
  bool held = false;
  bool pressed = false;
  if (enabled) {
    const Sensed hit = sense_area(area, id, SenseKeys::Pointer, ImGuiButtonFlags_PressedOnClick);
    hovered = hit.hovered;
    held = hit.held;
    pressed = hit.clicked;
  } else if (ImGui::ItemAdd(im(area), id)) {
    hovered = ImGui::ItemHoverable(im(area), id);
  }

  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled({x, y + 9}, {x + width, y + 12}, faded(text_colour(26)));
  const float span = max - min;
  // A zero range puts the knob at the left end instead of dividing by zero.
  const float t = span != 0 ? std::clamp((value - min) / span, 0.0f, 1.0f) : 0.0f;
  const float k = x + width * t;
  const Colour fill = opaque(enabled ? palette::kAccent : palette::kMuted);
  list->AddRectFilled({x, y + 9}, {k, y + 12}, faded(fill));
  const Colour knob = (hovered || held) ? opaque(palette::kText) : fill;
  list->AddRectFilled({k - 3, y + 10.5f - 7}, {k + 3, y + 10.5f + 7}, faded(knob));

  const int steps = slider_keys(id, area, enabled);
  // Nothing happens unless an enabled slider is pressed or held, or an arrow key was pressed; a
  // key press wins over the pointer's position.
  if (!(enabled && (pressed || held)) && steps == 0) {
    return {};
  }
  const float next = steps != 0 ? std::clamp(value + key_step * static_cast<float>(steps), min, max)
                                : slider_value_at(ImGui::GetIO().MousePos.x, x, width, min, max);
  // Moves of 0.01 or less count as no change, so a slider held under a still pointer doesn't
  // report a new value every frame.
  if (std::fabs(next - value) <= 0.01f) {
    return {};
  }
  return {true, next};
}

CompactButtonResult compact_button(float x, float y, std::string_view id, std::string_view label, std::uint8_t look) {
  const Galley galley =
      layout_text(current_fonts(), label, 11, Family::Semi, opaque(palette::kText), 2, false, 0, std::nullopt);
  // Measured at size 11, semi, spacing 2, the same as the ButtonStyle below, so the returned width
  // matches the drawn button; the 26 is its padding.
  const float w = galley.size.x + 26;
  const bool clicked = button(Rect{{x, y}, {x + w, y + 28}}, id, label, ButtonStyle{11, 2, look});
  return {clicked, w};
}

std::string count_badge_text(std::uint32_t count) {
  if (count == 0) {
    return {};
  }
  return count <= 99 ? std::to_string(count) : std::string("99+");
}

void count_badge(const Painter& painter, float right, float centre_y, std::uint32_t count) {
  if (count == 0) {
    return;
  }
  const Colour dark = opaque(palette::kField);
  const Galley galley =
      layout_text(*painter.fonts, count_badge_text(count), 10, Family::Semi, dark, 0, false, 0, std::nullopt);
  // At least 18 wide, so at 18 high a one-digit count is a circle (corner radius 9) and longer
  // counts stretch into a pill.
  const float width = std::max(galley.size.x + 10, 18.0f);
  const Rect pill{{right - width, centre_y - 9}, {right, centre_y + 9}};
  painter.list->AddRectFilled(pill.min, pill.max, faded(opaque(palette::kAccent)), 9);
  const ImVec2 c = pill.centre();
  paint_galley(painter, {c.x - galley.size.x / 2, c.y - galley.size.y / 2}, galley, dark);
}

std::string avatar_letter(std::string_view name) {
  std::size_t pos = 0;
  while (pos < name.size()) {
    const char32_t c = decode_utf8(name, pos);
    // Undecodable bytes, read as U+FFFD, are skipped along with every other character that is
    // neither letter nor digit; for example "_x1" gives "X".
    if (c == U'\uFFFD' || !letter_or_digit(c)) {
      continue;
    }
    if (c >= 'a' && c <= 'z') {
      return std::string(1, static_cast<char>(c - 'a' + 'A'));
    }
    std::string one;
    append_utf8(one, c);
    // ASCII digits and capitals are returned as they are; other characters go through to_upper,
    // which can give more than one character.
    return c < 0x80 ? one : to_upper(one);
  }
  return "?";
}

void avatar_tile(const Painter& painter, const Rect& rect, std::string_view name, bool talking, float level,
                 bool deafened) {
  ImDrawList* list = painter.list;
  // For a deafened member the square's accent alpha drops from 38 to 16 and the letter turns to
  // the muted colour.
  list->AddRectFilled(rect.min, rect.max, faded(colour_with_alpha(palette::kAccent, deafened ? 16 : 38)));
  const Colour letter_colour = opaque(deafened ? palette::kMuted : palette::kAccent);
  const Galley galley = layout_text(*painter.fonts, avatar_letter(name), rect.height() * 0.5f, Family::Semi,
                                    letter_colour, 0, false, 0, std::nullopt);
  const ImVec2 c = rect.centre();
  paint_galley(painter, {c.x - galley.size.x / 2, c.y - galley.size.y / 2}, galley, letter_colour);
  if (talking) {
    const Rect ring = rect.grown(1);
    // The ring's width runs from 1.5 at level 0 to 3 at level 1, so level 0.5 gives 2.25; levels
    // outside 0..1 are clamped first.
    const float stroke = 1.5f + 1.5f * std::clamp(level, 0.0f, 1.0f);
    list->AddRect(ring.min, ring.max, faded(opaque(palette::kGreen)), 0, 0, stroke);
  }
}

}  // namespace vantor::ui::voice
