/*
 * Draws the two-factor section of the settings page with ImGui at fixed page coordinates, with the
 * content column starting at x 252 and y 170. Each public draw function paints a model built by
 * settings_model and returns what the player clicked, as a flag, a mode or an intent, leaving the
 * caller to act on it. draw_form_body and draw_setup_body also edit the typed text in
 * TwoFactorInputs and consume its one-shot focus requests. Several of their clicks and edits count
 * only when the section clock is live.
 */
#include "ui/twofactor/settings_views.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "base/wipe.h"
#include "core/twofactor/qr.h"
#include "core/twofactor/texts.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "ui/kit/icons.h"
#include "ui/kit/text.h"
#include "ui/kit/widgets.h"
#include "ui/twofactor/code_step_panel.h"

namespace vantor::ui {
namespace {

// The placeholder of the six-digit fields.
constexpr std::string_view kBullets = "\u2022\u2022\u2022\u2022\u2022\u2022";
// The small secondary style shared by the overview's row buttons and the copy buttons.
constexpr ButtonStyle kRowButton{12, 2.5f, ButtonStyle::kSecondary};
constexpr float kLine = 18.85f;

// Lays out text wrapped at `width` with no letter spacing, using the window's fonts.
Galley wrapped(std::string_view text, float size, Family family, Colour colour, float width, float line_height) {
  return layout_text(*window_painter().fonts, text, size, family, colour, 0, true, width, line_height);
}

// A caption; gives the room it takes (at least 17).
float caption(float x, float y, std::string_view text) {
  return std::max(paint_caption(window_painter(), x, y, text, opaque(palette::kMuted)).height(), 17.0f);
}

// A link that is accent and active, or grey and inert while the page's links wait.
bool panel_link(float x, float y, Anchor anchor, std::string_view id, std::string_view label, bool active,
                Rgb colour = palette::kAccent) {
  // The disabled scope stops interaction, and the result is also masked with `active`, so an
  // inactive link never reports a click.
  ImGui::BeginDisabled(!active);
  const bool clicked =
      link_button(x, y, anchor, id, label, 11, Family::Semi, opaque(active ? colour : palette::kMuted), 2);
  ImGui::EndDisabled();
  return clicked && active;
}

// One wrapped tip line with its bullet; gives the text's height.
float marked_line(float x, float y, Rgb bullet_colour, std::string_view text, float indent, float width,
                  float line_height) {
  const Painter painter = window_painter();
  // The bullet sits at x and the text at x + indent; the returned height lets callers stack lines.
  paint_bullet(painter, {x, y}, 13, opaque(bullet_colour), line_height);
  const Galley body = wrapped(text, 13, Family::Regular, opaque(palette::kLightGrey), width, line_height);
  paint_galley(painter, {x + indent, y}, body, opaque(palette::kLightGrey));
  return body.size.y;
}

// The error or notice line with its bar, from `y`; gives its height (0 when none).
float error_line(float y, const std::optional<ToneText>& line) {
  // When there is nothing to say, nothing is drawn and no room is taken.
  if (!line) return 0;
  const Colour colour = opaque(line->colour);
  const Galley text = wrapped(line->text, 13, Family::Regular, colour, 820, kLine);
  // A 2-wide bar at x 252, as tall as the wrapped text, which starts at 262 and wraps at 820.
  fill_rect({{252, y}, {254, y + text.size.y}}, colour);
  paint_galley(window_painter(), {262, y}, text, colour);
  return text.size.y;
}

// A method card; true when the player picked it.
bool method_card(const MethodCard& card, float x, bool live) {
  const Painter painter = window_painter();
  // Cards are 408 wide and fixed at y 170 to 262; callers place them at x 252 and 676.
  const Rect rect{{x, 170}, {x + 408, 262}};
  // The id joins a shared prefix with the card's method, so the two cards never share an id.
  const ImGuiID id = widget_id("tf-method", card.method == TwoFactorMethod::App ? "app" : "email");
  bool hovered = false;
  bool clicked = false;
  // A disabled card only reserves its area, so it can't be hovered, clicked or reached by
  // keyboard. An enabled card that is shown senses the pointer and Enter and joins the focus
  // chain.
  if (!card.enabled) {
    place_disabled_area(rect, id);
  } else if (const Sensed hit = sense_area(rect, id, SenseKeys::PointerAndEnter); hit.shown) {
    hovered = hit.hovered;
    clicked = hit.clicked;
    join_focus_chain(id, rect, false);
  }
  // The chosen card gets an accent tint and outline; the others get a field fill whose outline
  // brightens under the pointer.
  if (card.chosen) {
    fill_rect(rect, colour_with_alpha(palette::kAccent, 20));
    outline_rect(painter.list, rect, opaque(palette::kAccent));
  } else {
    fill_rect(rect, colour_with_alpha(palette::kField, 179));
    outline_rect(painter.list, rect, text_colour(hovered && card.enabled ? 128 : 51));
  }
  // The keyboard focus ring is drawn 3 outside the card's own outline.
  if (has_keyboard_focus(id)) outline_rect(painter.list, rect.grown(3), focus_colour());
  const ImVec2 centre{x + 24, 194};
  // The radio and texts are dimmed by the card's opacity, so a disabled card that isn't chosen is
  // half bright.
  const Colour radio = with_opacity(opaque(card.chosen ? palette::kAccent : palette::kMuted), card.opacity);
  painter.list->AddCircle(centre, 7, faded(radio), 24, 1.5f);
  if (card.chosen) painter.list->AddCircleFilled(centre, 3.5f, faded(radio), 16);
  const Colour title = with_opacity(text_colour(255), card.opacity);
  paint_text_at(painter, x + 44, 184, {}, card.title, 15, Family::Medium, title, 0);
  const Colour body = with_opacity(opaque(palette::kLightGrey), card.opacity);
  paint_galley(painter, {x + 44, 210}, wrapped(card.text, 13, Family::Regular, body, 348, kLine), body);
  if (card.in_use) {
    paint_text_at(painter, x + 393, 187, {HAlign::Right, VAlign::Top}, "IN USE", 10, Family::Semi,
                  with_opacity(opaque(palette::kGreen), card.opacity), 2);
  }
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  // A click counts only on an enabled card and in the live window.
  return clicked && card.enabled && live;
}

// The first-code field of a setup, with its focus request.
Rect first_code_field(const Rect& rect, const TwoFactorSettings& settings, TwoFactorInputs& inputs,
                      const SectionClock& clock) {
  // The field is disabled while a guarded job runs or a lock-out waits.
  const bool enabled = can_act(settings, clock.now);
  // The request is consumed only when it can be honoured, so a focus asked for during a busy spell
  // lands when the field comes back.
  if (inputs.focus_request == kFirstCodeField && clock.live && enabled) {
    request_text_focus(kFirstCodeField);
    inputs.focus_request.reset();
  }
  std::optional<Colour> outline;
  if (auto rgb = first_code_outline(settings, clock.now)) outline = opaque(*rgb);
  (void)code_entry_widget(rect, inputs.first_code,
                          CodeEntry{.id = kFirstCodeField,
                                    .hint = kBullets,
                                    .size = 20,
                                    .outline = outline,
                                    .enabled = enabled,
                                    .preview = !clock.live});
  return rect;
}

void first_code_hint_line(float x, float field_top, const TwoFactorSettings& settings, std::string_view hint,
                          std::int64_t now) {
  const ToneText line = first_code_hint(settings, hint, now);
  const Colour colour = opaque(line.colour);
  // The hint starts 58.5 below the field top (the field is 52 high) and wraps at the page's right
  // edge, 1092.
  paint_galley(window_painter(), {x, field_top + 58.5f},
               wrapped(line.text, 13, Family::Regular, colour, 1092 - x, kLine), colour);
}

// The QR picture at its place: white with a quiet zone of four modules, the dark runs black.
float qr_picture(const QrMatrix& qr) {
  // The framebuffer scale gives the device pixels per point, so modules land on whole pixels.
  const QrPlace place = qr_place(qr.size, ImGui::GetIO().DisplayFramebufferScale.x);
  const float m = place.module;
  // The white square covers the matrix and its quiet zone of four modules on each side.
  fill_rect({{place.left, place.top}, {place.left + place.side(qr.size), place.top + place.side(qr.size)}},
            opaque(palette::kWhite));
  for (const QrRun& run : qr_dark_runs(qr)) {
    // Runs are offset by the four quiet modules, and each is one module tall and `length` modules
    // wide. E.g. with 6-point modules at left 252, a run starting at column 0 begins at 252 + 4 ×
    // 6 = 276.
    const float x = place.left + static_cast<float>(4 + run.start) * m;
    const float y = place.top + static_cast<float>(4 + run.row) * m;
    fill_rect({{x, y}, {x + static_cast<float>(run.length) * m, y + m}}, IM_COL32(0, 0, 0, 255));
  }
  // Returns the picture's right edge, where the caller starts the key column.
  return place.left + place.side(qr.size);
}

void no_picture_box() {
  // A 180 square at the picture's corner, drawn when there is no matrix.
  const Rect box{{252, 170}, {432, 350}};
  fill_rect(box, colour_with_alpha(palette::kField, 179));
  outline_rect(ImGui::GetWindowDrawList(), box, text_colour(51));
  const Colour grey = opaque(palette::kMuted);
  paint_galley(window_painter(), {268, 186},
               wrapped("The picture couldn\u2019t be drawn. Type the key into your app instead.", 13, Family::Regular,
                       grey, 148, kLine),
               grey);
}

}  // namespace

// No method draws the neutral "Password only" card marked OFF; any method draws the green card
// with the method's name and ON.
void draw_state_card(std::optional<TwoFactorMethod> method) {
  const Painter painter = window_painter();
  const Rect card{{252, 170}, {732, 222}};
  const Rect icon{{269, 186}, {289, 206}};
  const Anchor left_centre{HAlign::Left, VAlign::Centre};
  const Anchor right_centre{HAlign::Right, VAlign::Centre};
  if (!method) {
    fill_rect(card, colour_with_alpha(palette::kField, 179));
    outline_rect(painter.list, card, text_colour(77));
    icons::draw_icon(painter.list, icon, icons::ICON_SHIELD, opaque(palette::kMuted), 1.6f);
    paint_text_at(painter, 301, 196, left_centre, "Password only", 18, Family::Medium, text_colour(255), 0);
    paint_text_at(painter, 717, 196, right_centre, "OFF", 11, Family::Semi, opaque(palette::kMuted), 2);
    return;
  }
  fill_rect(card, colour_with_alpha(palette::kGreen, 20));
  outline_rect(painter.list, card, opaque(palette::kGreen));
  icons::draw_icon(painter.list, icon, icons::ICON_CHECK, opaque(palette::kGreen), 2);
  paint_text_at(painter, 301, 196, left_centre, *method == TwoFactorMethod::App ? "Authenticator app" : "Email code",
                18, Family::Medium, text_colour(255), 0);
  paint_text_at(painter, 717, 196, right_centre, "ON", 11, Family::Semi, opaque(palette::kGreen), 2);
}

void draw_off_lines(const TwoFactorStatus& status) {
  const std::string mail = status.email_hint.empty()
                               ? std::string("Or we mail you a code each time you sign in.")
                               : "Or we mail a code to " + status.email_hint + " each time you sign in.";
  const std::array<std::string_view, 4> lines = {
      "An authenticator app on your phone shows a new code every 30 seconds.", mail,
      "Either way you get ten backup codes, for the day you can\u2019t get a code.",
      "A device you trust isn\u2019t asked again for 30 days."};
  float y = 238;
  for (std::string_view line : lines) {
    // Each line adds its wrapped height plus a gap of 6.
    y += marked_line(252, y, palette::kAccent, line, 13.5f, 506, 18.2f) + 6;
  }
  // After the last line, the 6 gap becomes 8.
  y += 8 - 6;
  // Unavailable outranks a half-finished setup; at most one of the two lines shows.
  if (!status.available) {
    const Colour orange = opaque(palette::kOrange);
    const Galley text = wrapped("Two-factor sign-in can\u2019t be switched on right now. Try again later.", 13,
                                Family::Regular, orange, 520, kLine);
    fill_rect({{252, y}, {254, y + text.size.y}}, orange);
    paint_galley(window_painter(), {262, y}, text, orange);
  } else if (status.pending) {
    paint_text_at(window_painter(), 252, y, {}, "A setup was started and not finished. TURN ON starts a new one.", 13,
                  Family::Regular, opaque(palette::kMuted), 0);
  }
}

std::optional<SettingsMode> draw_on_rows(const TwoFactorStatus& status, bool busy) {
  const Painter painter = window_painter();
  const std::vector<OverviewRow> rows = overview_rows(status);
  float y = 238;
  for (const OverviewRow& row : rows) {
    paint_text_at(painter, 252, y, {}, row.label, 13, Family::Regular, opaque(palette::kMuted), 0);
    paint_text_at(painter, 402, y, {}, row.value.text, 13, Family::Medium, opaque(row.value.colour), 0);
    fill_rect({{252, y + 29}, {732, y + 30}}, text_colour(15));
    // Rows are 40 apart, with a divider 29 below each label.
    y += 40;
  }
  // The buttons sit 4 below the last row; e.g. three rows put them at 238 + 120 + 4 = 362.
  const float top = 238 + 40 * static_cast<float>(rows.size()) + 4;
  // While busy, the buttons take the disabled style and their clicks are dropped.
  const ButtonStyle style{kRowButton.size, kRowButton.letter_spacing,
                          busy ? ButtonStyle::kDisabled : ButtonStyle::kSecondary};
  const struct {
    std::string_view label;
    SettingsMode mode;
  } buttons[] = {{change_method_label(status.method.value_or(TwoFactorMethod::App)), SettingsMode::ChangeMethod},
                 {"NEW BACKUP CODES", SettingsMode::NewBackupCodes},
                 {"TURN OFF", SettingsMode::TurnOff}};
  std::optional<SettingsMode> opened;
  float x = 252;
  for (const auto& b : buttons) {
    const float w = button_width(b.label, style);
    if (button({{x, top}, {x + w, top + 40}}, b.label, b.label, style) && !busy) opened = b.mode;
    // Buttons run left to right, each as wide as its label, 8 apart.
    x += w + 8;
  }
  return opened;
}

TrustedPanelIntent draw_trusted_panel(const TrustedPanelModel& panel) {
  const Painter painter = window_painter();
  constexpr std::string_view kNoDevice =
      "No device is trusted. Tick \u201cTrust this device for 30 days\u201d when you sign in, and that device "
      "isn\u2019t asked for a code for 30 days.";
  const Colour grey = opaque(palette::kMuted);
  // This is laid out before the box so that its height can size the box when no device is trusted.
  const Galley none = wrapped(kNoDevice, 12, Family::Regular, grey, 250, 17.4f);
  float content = none.size.y + 6;
  if (!panel.empty) {
    // The content takes 46 per row, 56 with the more line or 34 without it, and 24 for the
    // sign-out link. E.g. three rows, no more line and a sign-out link give 138 + 34 + 24 = 196,
    // so the box is 252 high.
    content = 46 * static_cast<float>(panel.rows.size()) + (panel.more ? 56 : 34) + (panel.sign_out_link ? 24 : 0);
  }
  const Rect box{{804, 170}, {1088, 170 + 56 + content}};
  fill_rect(box, opaque(palette::kField));
  outline_rect(painter.list, box, line_colour());
  icons::draw_icon(painter.list, {{821, 187.5f}, {837, 203.5f}}, icons::ICON_USER, opaque(palette::kAccent), 1.6f);
  paint_caption(painter, 845, 187, "Trusted devices", grey);

  TrustedPanelIntent intent;
  if (panel.empty) {
    paint_galley(painter, {821, 214}, none, grey);
    return intent;
  }
  // FORGET's width sets how far a name may run before it is elided.
  const float forget_width =
      layout_text(*painter.fonts, "FORGET", 11, Family::Semi, grey, 2, false, 0, std::nullopt).size.x;
  float y = 214;
  for (const TrustedRow& row : panel.rows) {
    // The device id in the widget id keeps each row's link distinct.
    if (panel_link(1073, y + 1, {HAlign::Right, VAlign::Top}, "tf-forget-" + std::to_string(row.id), "FORGET",
                   panel.links_active)) {
      intent.forget = DevicesToForget{row.id};
    }
    // Names are elided between x 821 and 12 short of the FORGET link.
    const Galley name = layout_text_elided(*painter.fonts, row.name, 13, Family::Medium, text_colour(255), 0,
                                           1073 - forget_width - 12 - 821);
    paint_galley(painter, {821, y}, name, text_colour(255));
    // This PC's detail is green and others are muted; the detail is elided at 250.
    const Colour detail_colour = opaque(row.this_pc ? palette::kGreen : palette::kMuted);
    paint_galley(painter, {821, y + 19},
                 layout_text_elided(*painter.fonts, row.detail, 12, Family::Regular, detail_colour, 0, 250),
                 detail_colour);
    fill_rect({{821, y + 39}, {1071, y + 40}}, text_colour(15));
    y += 46;
  }
  if (panel.more) {
    paint_text_at(painter, 821, y, {}, *panel.more, 12, Family::Regular, grey, 0);
    // The more line takes 22, leaving the FORGET ALL link below it.
    y += 22;
  }
  if (panel_link(821, y + 4, {}, "tf-forget-all", "FORGET ALL", panel.links_active)) {
    intent.forget = DevicesToForget{EveryDevice{}};
  }
  // This link stays active even when links_active is false, and is drawn only when some device is
  // this PC.
  if (panel.sign_out_link &&
      panel_link(821, y + 28, {}, "tf-sign-out-forget", "SIGN OUT AND FORGET THIS PC", true, palette::kLightGrey)) {
    intent.sign_out_and_forget = true;
  }
  return intent;
}

bool two_factor_password_field(const Rect& rect, std::string& text, bool enabled) {
  // A disabled field takes no input; the result is only whether the text changed this frame.
  ImGui::BeginDisabled(!enabled);
  const TextEditResponse response =
      text_field(rect, kSettingsPasswordField, text, true, 15, 12, std::nullopt, {}, 1024);
  ImGui::EndDisabled();
  return response.changed;
}

bool send_again_button(float x, float y, std::int64_t mail_again_at, std::int64_t now) {
  const SendAgain line = send_again(mail_again_at, now);
  const Anchor left_centre{HAlign::Left, VAlign::Centre};
  // A link once the wait is over; before that, the countdown is muted text and never reports a
  // click.
  if (line.link) {
    return link_button(x, y, left_centre, "tf-mail-again", line.label, 13, Family::Regular, opaque(palette::kAccent),
                       0);
  }
  paint_text_at(window_painter(), x, y, left_centre, line.label, 13, Family::Regular, opaque(palette::kMuted), 0);
  return false;
}

FormIntent draw_form_body(const TwoFactorSettings& settings, TwoFactorInputs& inputs, const SectionClock& clock) {
  FormIntent intent;
  const bool act = can_act(settings, clock.now);
  const bool picks_method =
      inputs.settings_mode == SettingsMode::TurnOn || inputs.settings_mode == SettingsMode::ChangeMethod;
  if (picks_method) {
    const std::vector<MethodCard> cards = method_cards(settings, inputs.chosen_method, clock.now);
    // The two cards sit side by side at x 252 and 676; a click on one sets the choice.
    for (std::size_t i = 0; i < cards.size(); ++i) {
      if (method_card(cards[i], 252 + 424 * static_cast<float>(i), clock.live)) inputs.chosen_method = cards[i].method;
    }
  }
  // The password row starts under the cards when there are cards, else at the section's top.
  const float y0 = picks_method ? 282 : 170;
  const float top = y0 + caption(252, y0, "Your password") + 5;
  const Rect password{{252, top}, {552, top + 44}};
  if (inputs.focus_request == kSettingsPasswordField && clock.live) request_text_focus(kSettingsPasswordField);
  // The field edits a copy, which is stored back only in the live window, so the preview never
  // changes the stored password.
  std::string typed = inputs.settings_password;
  if (two_factor_password_field(password, typed, act) && clock.live) inputs.settings_password = std::move(typed);
  wipe_text(typed);  // a copy of the password, made every frame
  // The request is cleared after the draw whether or not it was honoured, so in the preview it is
  // dropped.
  if (inputs.focus_request == kSettingsPasswordField) inputs.focus_request.reset();

  // A code is asked for only while two-factor sign-in is on.
  if (settings.status && settings.status->method) {
    const TwoFactorMethod method = *settings.status->method;
    (void)caption(576, y0, "Code");
    const Rect code{{576, top}, {776, top + 44}};
    (void)code_entry_widget(code, inputs.settings_code,
                            CodeEntry{.id = "twofactor-change-code",
                                      .hint = kBullets,
                                      .size = 18,
                                      .allow_backup = true,
                                      .enabled = act,
                                      .preview = !clock.live});
    const float centre = code.centre().y;
    const Colour grey = opaque(palette::kMuted);
    const std::string hint = form_code_hint(method, settings.status->email_hint);
    const Galley text = wrapped(hint, 13, Family::Regular, grey, 1092 - 796, kLine);
    if (method == TwoFactorMethod::App) {
      paint_galley(window_painter(), {796, centre - text.size.y / 2}, text, grey);
    } else {
      paint_galley(window_painter(), {796, centre - 10 - text.size.y / 2}, text, grey);
      intent.send_again = send_again_button(796, centre + 10, settings.mail_again_at, clock.now);
    }
  }
  (void)error_line(password.max.y + 14, wait_clock_text(settings, clock.now));
  return intent;
}

SetupIntent draw_setup_body(const PendingSetup& setup, const TwoFactorSettings& settings, TwoFactorInputs& inputs,
                            const SectionClock& clock) {
  SetupIntent intent;
  const Painter painter = window_painter();
  const SetupTexts texts = setup_texts(setup, settings.mail);
  if (const auto* app = std::get_if<pending_setup::App>(&setup)) {
    // The key column starts 32 right of the picture, or at 464, which is 32 right of the fallback
    // box's edge at 432.
    const float k = app->qr ? qr_picture(*app->qr) + 32 : 464;
    if (!app->qr) no_picture_box();
    const float box_top = 170 + caption(k, 170, "The key, if you can\u2019t scan") + 6;
    const ButtonStyle copy_style = kRowButton;
    // The copy button is always as wide as COPIED, so it keeps its width when its label turns.
    const float copy_width = button_width("COPIED", copy_style);
    // The key is grouped in fours and wraps in the room left of the copy button, less 36: the
    // box's 28 of padding and the 8 gap.
    const Galley key = layout_text(*painter.fonts, group_in_fours(app->secret), 15, Family::Mono, text_colour(255),
                                   0.5f, true, 1092 - k - copy_width - 36, 22);
    // The box is at least 44 high, the copy button's height.
    const Rect box{{k, box_top}, {k + key.size.x + 28, box_top + std::max(key.size.y + 22, 44.0f)}};
    fill_rect(box, colour_with_alpha(palette::kField, 204));
    outline_rect(painter.list, box, text_colour(77));
    paint_galley(painter, {k + 14, box_top + (box.height() - key.size.y) / 2}, key, text_colour(255));
    const Rect copy{{box.max.x + 8, box_top}, {box.max.x + 8 + copy_width, box_top + 44}};
    // The press counts only in the live window.
    intent.copy_key =
        button(copy, kCopyKeyId, copy_label(inputs.last_copy, kCopyKeyId, "COPY", clock.instant), copy_style) &&
        clock.live;
    const float note_top = box.max.y + 8;
    paint_text_at(painter, k, note_top, {},
                  "Spaces and capitals don\u2019t matter. Keep the key to yourself: it is shown only now.", 12,
                  Family::Regular, opaque(palette::kMuted), 0);
    const float caption_top = note_top + 35.4f;
    const float field_top = caption_top + caption(k, caption_top, "Code from the app") + 6;
    (void)first_code_field({{k, field_top}, {k + 250, field_top + 52}}, settings, inputs, clock);
    first_code_hint_line(k, field_top, settings, texts.field_hint, clock.now);
    return intent;
  }
  // A mail setup has no picture: the field starts at x 252, with Send again 20 to its right and
  // centred on it.
  const float field_top = 170 + caption(252, 170, "Code from the mail") + 6;
  const Rect field = first_code_field({{252, field_top}, {502, field_top + 52}}, settings, inputs, clock);
  intent.send_again = send_again_button(field.max.x + 20, field.centre().y, settings.mail_again_at, clock.now);
  first_code_hint_line(252, field_top, settings, texts.field_hint, clock.now);
  return intent;
}

bool draw_backup_codes(const std::vector<std::string>& codes, const std::optional<CopyPress>& last_copy,
                       std::chrono::steady_clock::time_point instant) {
  const Painter painter = window_painter();
  // The box grows with the rows: 10 codes make 5 rows, so its bottom is 194 + 190 = 384.
  const std::size_t rows = backup_code_rows(codes.size());
  const Rect box{{252, 170}, {652, 194 + 38 * static_cast<float>(rows)}};
  fill_rect(box, colour_with_alpha(palette::kField, 204));
  outline_rect(painter.list, box, opaque(palette::kOrange));
  const Colour grey = opaque(palette::kMuted);
  // The width of two digits right-aligns numbers of up to two digits in one column.
  const float places = layout_text(*painter.fonts, "00", 12, Family::Regular, grey, 0, false, 0, std::nullopt).size.x;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const CodePlace place = backup_code_place(i, codes.size());
    // Columns are 190 apart and rows 38 apart from 201; the number ends at x + places and the code
    // starts at x + 30.
    const float x = 280 + 190 * static_cast<float>(place.column);
    const float y = 201 + 38 * static_cast<float>(place.row);
    paint_text_at(painter, x + places, y, {HAlign::Right, VAlign::Centre}, std::to_string(i + 1), 12, Family::Regular,
                  grey, 0);
    paint_text_at(painter, x + 30, y, {HAlign::Left, VAlign::Centre}, codes[i], 18, Family::Mono, text_colour(255),
                  1.5f);
  }
  constexpr std::array<std::string_view, 3> kTips = {
      "Write them down, or keep them in a password manager. Not in a file next to your password.",
      "Use one where a code is asked for: at sign-in, choose \u201cUse a backup code\u201d.",
      "When few are left, make ten new ones here in the settings. The old ones stop working then."};
  float y = 170;
  for (std::string_view tip : kTips) {
    // Tips stack at x 684 with 8 between them, and the copy button follows the last.
    y += marked_line(684, y, palette::kOrange, tip, 13.5f, 394, kLine) + 8;
  }
  const float w = button_width("COPY ALL TEN", kRowButton);
  return button({{684, y}, {684 + w, y + 40}}, kCopyCodesId,
                copy_label(last_copy, kCopyCodesId, "COPY ALL TEN", instant), kRowButton);
}

}  // namespace vantor::ui
