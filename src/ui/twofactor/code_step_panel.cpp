/*
 * Draws the sign-in code step and the code field that the settings forms share. code_entry_widget
 * paints a field, insets a text edit in it that keeps its text in code shape outside the preview,
 * and picks an outline. code_step_panel stacks the label, field, resend link, hint, trust tick and
 * switch link down from `top`, placing each from the height of the part above. It consumes the
 * one-shot focus request in `inputs` and appends resend and mode-switch requests for the caller to
 * carry out.
 */
#include "ui/twofactor/code_step_panel.h"

#include <algorithm>

#include "core/twofactor/texts.h"
#include "ui/kit/text.h"

namespace vantor::ui {
namespace {

Colour tone_colour(Tone tone) {
  switch (tone) {
    case Tone::Accent:
      return opaque(palette::kAccent);
    case Tone::Warn:
      return opaque(palette::kOrange);
    case Tone::Danger:
      return opaque(palette::kError);
    case Tone::Ok:
      return opaque(palette::kGreen);
    case Tone::Muted:
      return opaque(palette::kMuted);
    case Tone::Plain:
      break;
  }
  return opaque(palette::kText);
}

}  // namespace

TextEditResponse code_entry_widget(const Rect& rect, std::string& text, const CodeEntry& entry) {
  const float opacity = entry.enabled ? 1.0f : 0.5f;
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(rect.min, rect.max, faded(with_opacity(colour_with_alpha(palette::kField, 204), opacity)));
  // Side padding is 16 above size 18, else 12: the code step's size 20 gets 16, the settings
  // form's size 18 gets 12.
  const float side = entry.size > 18 ? 16.0f : 12.0f;
  const Rect inner{{rect.min.x + side, rect.min.y + 1}, {rect.max.x - side, rect.max.y - 1}};
  TextRewrite rewrite;
  // In the preview the rewrite stays empty, so text stays as typed; otherwise each edit goes
  // through normalize_code_input with the entry's two flags, captured by value.
  if (!entry.preview) {
    rewrite = [backup = entry.backup, allow = entry.allow_backup](std::string_view typed) {
      return normalize_code_input(typed, backup, allow);
    };
  }
  const TextEditResponse response =
      code_text_edit(inner, entry.id, text, entry.hint, entry.size, entry.enabled, rewrite);
  // The caller's outline wins over the accent focus outline, which wins over the faint idle one.
  Colour outline = text_colour(77);
  if (entry.outline) {
    outline = *entry.outline;
  } else if (response.has_focus) {
    outline = opaque(palette::kAccent);
  }
  outline_rect(list, rect, with_opacity(outline, opacity));
  return response;
}

void code_step_panel(TwoFactorInputs& inputs, const panel::CodeStep& panel, float top, bool preview,
                     Requests& requests) {
  const Painter painter = window_painter();
  const Rect label = paint_text_at(painter, 252, top + 6, {}, panel.backup ? "Backup code" : "Code", 11, Family::Semi,
                                   opaque(palette::kMuted), 2);
  // E.g. top 100 with a 14-high label: 100 + 6 + 17 (the floor) + 6 = 129.
  const float y1 = top + 6 + std::max(label.height(), 17.0f) + 6;

  std::optional<Colour> outline;
  if (panel.hint_tone == Tone::Warn || panel.hint_tone == Tone::Danger) {
    outline = tone_colour(panel.hint_tone);
  }
  // The request is consumed only when live and unlocked, so a request made while locked waits; the
  // reset keeps the field from grabbing focus every frame.
  const bool take_focus = inputs.focus_request == kCodeStepField && !preview && !panel.locked;
  if (take_focus) {
    request_text_focus(kCodeStepField);
    inputs.focus_request.reset();
  }
  (void)code_entry_widget({{252, y1}, {502, y1 + 52}}, inputs.typed_code,
                          CodeEntry{.id = kCodeStepField,
                                    .hint = panel.backup ? "xxxx-xxxx" : "\u2022\u2022\u2022\u2022\u2022\u2022",
                                    .size = 20,
                                    .backup = panel.backup,
                                    .allow_backup = false,
                                    .outline = outline,
                                    .enabled = !panel.locked,
                                    .preview = preview});

  if (panel.resend_label) {
    const Anchor left_centre{HAlign::Left, VAlign::Centre};
    if (panel.resend_enabled) {
      if (link_button(522, y1 + 26, left_centre, "tf-resend", *panel.resend_label, 13, Family::Regular,
                      opaque(palette::kAccent), 0)) {
        requests.emplace_back(request::ResendCode{});
      }
    } else {
      paint_text_at(painter, 522, y1 + 26, left_centre, *panel.resend_label, 13, Family::Regular,
                    opaque(palette::kMuted), 0);
    }
  }

  const Colour hint_colour = tone_colour(panel.hint_tone);
  const Galley hint = layout_text(*painter.fonts, panel.hint, 13, Family::Regular, hint_colour, 0, true, 520, 18.85f);
  paint_galley(painter, {252, y1 + 60 - 1.5f}, hint, hint_colour);
  // This counts as at least one line, so an empty hint doesn't pull the tick upward.
  const float h2 = std::max(hint.size.y, 18.85f);

  const float tick_y = y1 + 60 + h2 + 10;
  // A click flips the tick only outside the preview.
  if (checkbox(252, tick_y, "Trust this device for 30 days", inputs.trust_device, "tf-trust").clicked && !preview) {
    inputs.trust_device = !inputs.trust_device;
  }
  if (link_button(252, tick_y + 32.4f, {}, "tf-switch", panel.switch_label, 13, Family::Regular,
                  opaque(palette::kAccent), 0)) {
    // Asks for the other kind of code than the one shown.
    requests.emplace_back(request::SetBackupCodeMode{!panel.backup});
  }
}

}  // namespace vantor::ui
