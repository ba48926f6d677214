/*
 * Draws the voice SETTINGS tab from a VoiceSettingsModel built once per frame, stacking blocks
 * from top to bottom: device boxes, profile rows, the optional custom processing block, the
 * talk-mode buttons, then either the push-to-talk block or the threshold block, the volumes, and
 * HEAR MYSELF with its note. Each block receives its top coordinate, and most return the next
 * block's top, so voice_settings_panel threads the vertical layout through them in a fixed order.
 * Every control writes into one shared optional Request by assignment. If several controls fire in
 * one frame, the last one drawn wins, so at most one request leaves a frame. draw_voice_settings
 * hosts the panel in a child window, and apply_settings_request forwards the request only when the
 * view is live.
 */
#include "ui/voice/settings_panel.h"

#include <algorithm>
#include <utility>

#include "imgui.h"
#include "imgui_internal.h"
#include "squadcomm/cmd.h"
#include "ui/kit/item_text.h"
#include "ui/kit/palette.h"
#include "ui/kit/text.h"
#include "ui/kit/widgets.h"
#include "ui/voice/widgets.h"

namespace vantor::ui::voice {

using squadcomm::Settings;
using squadcomm::TalkMode;

namespace {

// Height limit passed to combo_popup for the open device and suppression lists.
constexpr float kComboListHeight = 300;
// An arrow press on a slider moves it one step of what its value is rounded to.
constexpr float kReleaseKeyStep = 10;   // ms
constexpr float kThresholdKeyStep = 1;  // dB
constexpr float kVolumeKeyStep = 5;     // percent

// Outlines on the current window's draw list, for boxes and buttons drawn without a Painter.
void outline(const Rect& rect, Colour colour) {
  outline_rect(ImGui::GetWindowDrawList(), rect, colour);
}

// The small muted semibold heading over each block, letter-spaced by 2.
void caption(const Painter& painter, float x, float y, std::string_view text) {
  paint_text_at(painter, x, y, {}, text, 11, Family::Semi, opaque(palette::kMuted), 2);
}

// Regular text with its top-left corner at (x, y).
void label(const Painter& painter, float x, float y, std::string_view text, float size, Rgb colour) {
  paint_text_at(painter, x, y, {}, text, size, Family::Regular, opaque(colour), 0);
}

// Plain assignment, so this replaces any request already set earlier in the frame.
void request_edit(std::optional<Request>& request, VoiceSettingsEdit edit) {
  request = request::EditVoiceSettings{std::move(edit)};
}

// Follows the same overwrite rule as request_edit, but wraps a voice command instead of a settings
// edit.
void request_command(std::optional<Request>& request, squadcomm::Cmd::Variant command) {
  request = squadcomm::Cmd{std::move(command)};
}

// A toolkit combo box whose closed frame fills `rect`; `content` draws the open list.
void combo_in(const Rect& rect, std::string_view id, std::string_view closed, const std::function<void()>& content) {
  ImGui::SetCursorScreenPos(rect.min);
  ImGui::SetNextItemWidth(rect.width());
  // Vertical padding that centres the font in the rect. For example, a 28-high rect with a 13 px
  // font gives 7.5 above and below. It clamps to 0 when the rect is shorter than the font.
  const float pad_y = std::max((rect.height() - ImGui::GetFontSize()) / 2, 0.0f);
  // Pushed only around combo_popup and popped right after, so other widgets keep the default frame
  // padding.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {8, pad_y});
  combo_popup(id, closed, kComboListHeight, content);
  ImGui::PopStyleVar();
}

// One entry of an open list.
bool list_entry(std::size_t index, std::string_view text, bool selected) {
  // Scopes the shared "entry" id by index, so rows with the same label stay distinct.
  ImGui::PushID(static_cast<int>(index));
  const bool picked = selectable_row("entry", text, selected);
  ImGui::PopID();
  return picked;
}

// Two device boxes side by side, each `col` wide, with the closed frame from 20 to 48 below the
// captions.
void devices_block(const VoiceSettingsModel& model, float x, float x2, float col, float top,
                   std::optional<Request>& request) {
  const Painter painter = window_painter();
  caption(painter, x, top, "Microphone");
  caption(painter, x2, top, "Speakers or headset");
  // device_combo already returns none when the pick equals the stored name, so only a real change
  // becomes an edit.
  if (std::optional<std::string> name =
          device_combo({{x, top + 20}, {x + col, top + 48}}, "voice-in", model.input, model.settings.input_device)) {
    request_edit(request, voice_edit::InputDevice{std::move(*name)});
  }
  if (std::optional<std::string> name = device_combo({{x2, top + 20}, {x2 + col, top + 48}}, "voice-out", model.output,
                                                     model.settings.output_device)) {
    request_edit(request, voice_edit::OutputDevice{std::move(*name)});
  }
}

// Three radio-style rows from top+82, each 44 high on a 46 px pitch.
void profile_rows(const VoiceSettingsModel& model, float x, float right, float top, std::optional<Request>& request) {
  const Painter painter = window_painter();
  caption(painter, x, top + 62, "Input profile");
  for (std::size_t i = 0; i < kProfileRows.size(); ++i) {
    const ProfileRow& row = kProfileRows[i];
    // For example, i = 2 gives y = top+174, ending at top+218, just above the top+228 where
    // voice_settings_panel starts the next block.
    const float y = top + 82 + 46 * static_cast<float>(i);
    const Rect rect{{x, y}, {right, y + 44}};
    const ImGuiID id = widget_id("voice-profile", std::to_string(i));
    // Enter counts as a click as well as the pointer, so a focused row can be chosen from the
    // keyboard.
    const Sensed hit = sense_area(rect, id, SenseKeys::PointerAndEnter);
    const bool hovered = hit.hovered;
    const bool clicked = hit.clicked;
    const bool selected = row.profile == model.profile;
    // Disabled rows stay out of the focus chain, so keyboard focus skips them.
    if (!item_disabled()) {
      join_focus_chain(id, rect, false);
    }
    if (has_keyboard_focus(id)) {
      outline_rect(painter.list, rect.grown(2), focus_colour());
    }
    // The selected fill takes precedence over the hover fill.
    if (selected) {
      fill_rect(rect, colour_with_alpha(palette::kAccent, 16));
    } else if (hovered) {
      fill_rect(rect, text_colour(10));
    }
    const ImVec2 centre{x + 14, y + 22};
    const Rgb ring = selected ? palette::kAccent : hovered ? palette::kLightGrey : palette::kMuted;
    painter.list->AddCircle(centre, 7, faded(opaque(ring)), 0, 1.5f);
    if (selected) {
      painter.list->AddCircleFilled(centre, 4, faded(opaque(palette::kAccent)));
    }
    paint_text_at(painter, x + 32, y + 6, {}, row.title, 12, Family::Semi,
                  selected ? text_colour(255) : opaque(palette::kLightGrey), 2);
    // Elided to the row width minus the 32 px text indent and a 12 px right margin.
    const Galley description = layout_text_elided(*painter.fonts, row.description, 12, Family::Regular,
                                                  opaque(palette::kMuted), 0, right - x - 44);
    paint_galley(painter, {x + 32, y + 24}, description, opaque(palette::kMuted));
    if (hovered) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    // Clicking the profile already shown sends nothing.
    if (clicked && !selected) {
      request_edit(request, voice_edit::Profile{row.profile});
    }
  }
}

// The custom processing block at `top`; gives the next block's top.
float custom_block(const VoiceSettingsModel& model, float x, float top, std::optional<Request>& request) {
  // The block's rows sit at top, top+28, top+58 and top+94, and it returns top+126.
  const Painter painter = window_painter();
  const Settings& settings = model.settings;
  if (checkbox(x, top, "Adjust input sensitivity automatically (follows your room)", settings.auto_sensitivity,
               "voice-autosens")
          .clicked) {
    request_edit(request, voice_edit::ToggleAutoSensitivity{});
  }
  if (checkbox(x, top + 28, "Automatic gain (evens out your level)", settings.auto_gain, "voice-agc").clicked) {
    request_edit(request, voice_edit::ToggleAutoGain{});
  }
  const float l = top + 58;
  paint_text_at(painter, x, l + 14, {HAlign::Left, VAlign::Centre}, "Noise suppression", 13, Family::Regular,
                opaque(palette::kLightGrey), 0);
  // Set only inside the list callback, which runs while the list is open; otherwise it stays empty
  // and no edit is sent.
  std::optional<squadcomm::Suppression> suppression;
  combo_in({{x + 150, l}, {x + 350, l + 28}}, "voice-suppression", model.suppression, [&] {
    for (std::size_t i = 0; i < kSuppressionChoices.size(); ++i) {
      const SuppressionChoice& choice = kSuppressionChoices[i];
      if (list_entry(i, choice.label, choice.suppression == settings.suppression)) {
        suppression = choice.suppression;
      }
    }
  });
  // Re-picking the current suppression sends no edit.
  if (suppression && *suppression != settings.suppression) {
    request_edit(request, voice_edit::Suppression{*suppression});
  }
  // Nothing processes echo yet: the box stays unticked and inert.
  ImGui::BeginDisabled(true);
  (void)checkbox(x, l + 36, "Echo cancellation", false, "voice-echo");
  label(painter, x + 150, l + 37, "coming later: use headphones meanwhile", 12, palette::kMuted);
  ImGui::EndDisabled();
  // Leaves room below the echo row, which sits at l+36.
  return l + 68;
}

// "How you talk" at `top`.
void mode_buttons(const VoiceSettingsModel& model, float x, float top, std::optional<Request>& request) {
  const Painter painter = window_painter();
  caption(painter, x, top, "How you talk");
  const ButtonStyle style{.size = 11, .letter_spacing = 2, .look = ButtonStyle::kSecondary};
  const float y = top + 20;
  float left = x;
  for (const ModeButton& mode : kModeButtons) {
    // Each button's width follows its label: the measured text plus 30 px.
    const Galley text = layout_text(*painter.fonts, mode.label, 11, Family::Semi, 0, 2, false, 0, std::nullopt);
    const Rect rect{{left, y}, {left + text.size.x + 30, y + 32}};
    // Unlike the profile rows, this sends an edit even when the clicked mode is already active.
    if (button(rect, std::string("mode-") + std::string(mode.label), mode.label, style)) {
      request_edit(request, voice_edit::Mode{mode.mode});
    }
    // Drawn after the button so the accent tint, outline and 2 px underline lie on top of it.
    if (mode.mode == model.mode) {
      fill_rect(rect, colour_with_alpha(palette::kAccent, 20));
      outline(rect, opaque(palette::kAccent));
      fill_rect({{rect.min.x, y + 30}, {rect.max.x, y + 32}}, opaque(palette::kAccent));
    }
    // The next button starts 6 px to the right of this one.
    left = rect.max.x + 6;
  }
}

// The push-to-talk block at `top`; gives the next block's top.
float ptt_block(const PttBlock& block, float x, float top, float width, std::optional<Request>& request) {
  const Painter painter = window_painter();
  const float right = x + width;
  caption(painter, x, top, "Push-to-talk key");
  const Rect key_box{{x, top + 20}, {x + 300, top + 52}};
  fill_rect(key_box, colour_with_alpha(palette::kField, 204));
  // The key box outline turns accent while a key is being captured.
  outline(key_box, block.capturing ? opaque(palette::kAccent) : text_colour(77));
  paint_text_at(painter, x + 12, top + 36, {HAlign::Left, VAlign::Centre}, block.key_text, 13, Family::Semi,
                text_colour(255), 1.5f);
  const CompactButtonResult set_key =
      compact_button(x + 308, top + 22, "voice-setkey", block.set_key_label, ButtonStyle::kSecondary);
  if (set_key.clicked) {
    // Asks for the opposite of the current capture state, so while capturing the same button
    // (labelled CANCEL) stops it.
    request_command(request, squadcomm::Cmd::CaptureKey{!block.capturing});
  }
  // The held indicator sits 12 px right of the set-key button, using the width that compact_button
  // reports for its label.
  const float h = x + 308 + set_key.width + 12;
  const Rect held{{h, top + 24}, {h + 74, top + 48}};
  fill_rect(held, block.held_fill);
  outline(held, block.held_outline);
  paint_text_at(painter, held.centre().x, held.centre().y, {HAlign::Centre, VAlign::Centre}, block.held_text, 10,
                Family::Semi, block.held_text_colour, 1.5f);

  const Colour reach_colour = opaque(tone_rgb(block.reach.tone));
  // When the setup button is offered, 230 px are kept free on the right: its 210 px span from
  // right-210 plus a 20 px gap.
  const float wrap = block.reach.offer_setup ? width - 230 : width;
  const Galley reach =
      layout_text(*painter.fonts, block.reach.text, 12, Family::Regular, reach_colour, 0, true, wrap, std::nullopt);
  paint_galley(painter, {x, top + 60}, reach, reach_colour);
  if (block.reach.offer_setup &&
      compact_button(right - 210, top + 56, "voice-ptt-setup", "SET UP DESKTOP SHORTCUT", ButtonStyle::kSecondary)
          .clicked) {
    request_command(request, squadcomm::Cmd::PttSetup{});
  }

  // The delay row goes under the reach text, counting that text as at least 18 px high, plus a 12
  // px gap. For example, 32 px of wrapped text puts it at top+104.
  const float d = top + 60 + std::max(reach.size.y, 18.0f) + 12;
  label(painter, x, d + 1, "Release delay", 13, palette::kLightGrey);
  const SliderResult release = voice_slider("voice-ptt-release", x + 160, d, 220, static_cast<float>(block.release_ms),
                                            0, 1000, true, kReleaseKeyStep);
  // An edit is sent only when the slider moved and the value, rounded to a 10 ms step, differs
  // from the stored delay.
  if (const std::uint16_t value = release_from_slider(release.value); release.changed && value != block.release_ms) {
    request_edit(request, voice_edit::PttRelease{value});
  }
  label(painter, x + 400, d + 1, block.release_text, 13, palette::kMuted);
  // Returns the delay row's top plus 32.
  return d + 32;
}

// The voice-activity threshold block at `top`; gives the next block's top.
float threshold_block(const ThresholdBlock& block, float x, float top, std::optional<Request>& request) {
  const Painter painter = window_painter();
  caption(painter, x, top, block.label);
  const float k = top + 22;
  // The meter track is 300 px wide and 9 px high, drawn under the slider or marker.
  fill_rect({{x, k + 6}, {x + 300, k + 15}}, text_colour(13));
  // The bar width is the level fraction of 300 px, so a level of 0.5 fills 150 px. It is green
  // only when the level is above the threshold.
  fill_rect({{x, k + 6}, {x + 300 * block.level, k + 15}},
            colour_with_alpha(block.above ? palette::kGreen : palette::kMuted, 128));
  // In automatic mode the engine's threshold is shown as a white 2 px tick instead of an editable
  // slider.
  if (block.automatic) {
    const float p = x + 300 * block.marker;
    fill_rect({{p - 1, k + 2}, {p + 1, k + 19}}, text_colour(255));
  } else {
    const SliderResult slider =
        voice_slider("voice-threshold", x, k, 300, block.slider, -80, -5, true, kThresholdKeyStep);
    // Compared against the stored threshold, so a drag that rounds back to the same whole dB sends
    // nothing.
    if (const float value = threshold_from_slider(slider.value); slider.changed && value != block.slider) {
      request_edit(request, voice_edit::Threshold{value});
    }
  }
  label(painter, x + 316, k + 1, block.readout, 13, palette::kLightGrey);
  // Returns 60 px below `top`.
  return k + 38;
}

// The two volume rows at `top`; gives the next block's top.
float volume_rows(const VoiceSettingsModel& model, float x, float top, std::optional<Request>& request) {
  const Painter painter = window_painter();
  caption(painter, x, top, "Volumes");
  for (std::size_t i = 0; i < model.volumes.size(); ++i) {
    const VolumeRow& row = model.volumes[i];
    // Rows sit 28 px apart, starting 24 px under the caption.
    const float y = top + 24 + 28 * static_cast<float>(i);
    label(painter, x, y + 1, row.label, 13, palette::kLightGrey);
    // The id is "voice-vol-" plus the row key. The range is 0 to 200 percent.
    const SliderResult slider = voice_slider(std::string("voice-vol-") + std::string(row.key), x + 160, y, 220,
                                             static_cast<float>(row.value), 0, 200, true, kVolumeKeyStep);
    // A drag within one step changes nothing: no edit, so nothing is applied or saved again.
    if (const std::uint16_t value = volume_from_slider(slider.value); slider.changed && value != row.value) {
      // Row order decides the target: the first row is the input volume and the second is the
      // output volume.
      if (i == 0) {
        request_edit(request, voice_edit::InputVolume{value});
      } else {
        request_edit(request, voice_edit::OutputVolume{value});
      }
    }
    label(painter, x + 400, y + 1, row.readout, 13, palette::kMuted);
  }
  // The height is fixed because there are always two rows: the second starts at top+52.
  return top + 82;
}

// HEAR MYSELF, its meter and the note line at `top`; gives the bottom of the note.
float hear_block(const VoiceSettingsModel& model, float x, float top, float width, std::optional<Request>& request) {
  const Painter painter = window_painter();
  const HearMyself& hear = model.hear;
  const float right = x + width;
  const CompactButtonResult test = compact_button(x, top, "voice-test-mic", hear.label, hear.look);
  // A click while the button isn't enabled sends nothing. Otherwise it asks for the opposite of
  // the current loopback state.
  if (test.clicked && hear.enabled) {
    request_command(request, squadcomm::Cmd::Loopback{!hear.on});
  }
  // The meter starts 16 px past the button, so its width depends on the measured label.
  const float m = x + test.width + 16;
  const Rect meter{{m, top + 4}, {right, top + 24}};
  fill_rect(meter, text_colour(13));
  outline(meter, text_colour(38));
  if (hear.level) {
    // The level bar is absent when `level` is none, leaving only the empty track.
    fill_rect({{m, top + 4}, {m + (right - m) * *hear.level, top + 24}}, colour_with_alpha(hear.level_colour, 176));
  }
  if (hear.threshold) {
    // The threshold tick sits at the same fraction of the meter's width that the level uses.
    const float q = m + (right - m) * *hear.threshold;
    fill_rect({{q - 1, top + 1}, {q + 1, top + 27}}, text_colour(255));
  }
  const Galley note = layout_text(*painter.fonts, model.note.text, 12, Family::Regular, model.note.colour, 0, true,
                                  width, std::nullopt);
  paint_galley(painter, {x, top + 32}, note, model.note.colour);
  // Returns the note's bottom, which depends on how many lines the note wraps to at `width`.
  return top + 32 + note.size.y;
}

}  // namespace

std::optional<std::string> device_combo(const Rect& rect, std::string_view id, const DeviceBox& box,
                                        std::string_view current) {
  std::optional<std::string> picked;
  combo_in(rect, id, box.closed, [&] {
    for (std::size_t i = 0; i < box.entries.size(); ++i) {
      // `selected` is optional, and comparing none with i is false, so no row is highlighted when
      // the stored name isn't offered.
      if (list_entry(i, box.entries[i].label, box.selected == i)) {
        picked = box.entries[i].name;
      }
    }
  });
  // Passing the picked name through device_choice turns re-picking the shown device into none.
  return picked ? device_choice(current, *picked) : std::nullopt;
}

float voice_settings_panel(const VoiceSettingsModel& model, float x, float top, float width,
                           std::optional<Request>& request) {
  // Two columns with a 16 px gap: a width of 566 gives col = 275 and x2 = x+291.
  const float col = (width - 16) / 2;
  const float x2 = x + col + 16;
  devices_block(model, x, x2, col, top, request);
  profile_rows(model, x, x + width, top, request);
  // Fixed start below the profile rows, which end at top+218.
  float f = top + 228;
  if (model.custom) {
    f = custom_block(model, x, f, request);
  }
  mode_buttons(model, x, f, request);
  // The caption plus the 32 px buttons take 64 px.
  const float c = f + 64;
  // When neither the push-to-talk nor the threshold block is present, the volumes start directly
  // under the mode buttons.
  float v = c;
  if (model.ptt) {
    v = ptt_block(*model.ptt, x, c, width, request);
  } else if (model.threshold) {
    v = threshold_block(*model.threshold, x, c, request);
  }
  const float h = volume_rows(model, x, v, request);
  const float note_bottom = hear_block(model, x, h, width, request);
  // The height used, from `top` to 16 px below the note.
  return note_bottom + 16 - top;
}

std::optional<Request> draw_voice_settings(const VoiceSnapshot& snapshot) {
  const VoiceSettingsModel model = build_voice_settings(snapshot);
  std::optional<Request> request;
  const Rect& area = kVoiceSettingsArea;
  ImGui::SetCursorScreenPos(area.min);
  // Zero spacing and padding make the child's cursor start exactly at the area's corner.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0, 0});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
  if (ImGui::BeginChild("voice-settings", {area.width(), area.height()}, false, ImGuiWindowFlags_NoBackground)) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // The panel is drawn 14 px narrower than the area.
    const float width = area.width() - 14;
    const float height = voice_settings_panel(model, origin.x, origin.y, width, request);
    // Painting by coordinates doesn't extend the child's content, so a dummy of the panel's size,
    // placed from the origin, gives the child its scroll extent.
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy({width, height});
  }
  // EndChild is called whether or not BeginChild returned true, as the toolkit expects.
  ImGui::EndChild();
  // Pops both style vars pushed before the child.
  ImGui::PopStyleVar(2);
  return request;
}

void apply_settings_request(const VoiceView& view, Request request) {
  // On a page that isn't live, the request is dropped entirely.
  if (!view.live) {
    return;
  }
  if (const auto* command = std::get_if<squadcomm::Cmd>(&request)) {
    // Records the requested loopback state on the page before queuing the command.
    if (const auto* loopback = std::get_if<squadcomm::Cmd::Loopback>(&command->value)) {
      view.page.hear_myself = loopback->on;
    }
  }
  view.requests.push_back(std::move(request));
}

void voice_settings_area(const VoiceView& view) {
  if (std::optional<Request> request = draw_voice_settings(view.snap)) {
    apply_settings_request(view, std::move(*request));
  }
}

}  // namespace vantor::ui::voice
