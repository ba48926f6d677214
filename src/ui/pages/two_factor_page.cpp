/*
 * Runs the two-factor settings section of the launcher. two_factor_settings_page picks one
 * sub-page per frame by precedence: signed out, backup codes to show, a pending setup, a status
 * not yet read, an open form, and otherwise the overview. Each sub-page draws a heading, a body
 * built with the twofactor model and view helpers, and a foot bar. Button clicks either change
 * TwoFactorInputs, which the page keeps across frames, or queue Requests for the engine. The
 * status read is asked for once, guarded by status_requested. two_factor_card is the small
 * settings card that opens the section.
 */
#include "ui/pages/two_factor_page.h"

#include <chrono>
#include <vector>

#include "base/wipe.h"
#include "imgui.h"
#include "ui/kit/icons.h"
#include "ui/kit/text.h"
#include "ui/kit/widgets.h"
#include "ui/pages/side_page.h"
#include "ui/twofactor/settings_model.h"
#include "ui/twofactor/settings_views.h"

namespace vantor::ui::pages {
namespace {

constexpr std::string_view kCrumb = "Settings \u00b7 two-factor sign-in";
constexpr std::string_view kIntro =
    "A second step when you sign in: after your password, a code that only you can get.";
constexpr std::string_view kBack = "BACK TO SETTINGS";

// The foot bar with its buttons; gives the clicked button's label, empty when none was.
std::string_view foot_bar(const ToneText& status, const std::vector<BarButton>& buttons) {
  const BarClick click = page_action_bar(status.text, opaque(status.colour), buttons);
  // Buttons are matched by label text, so each sub-page compares the returned label with its own
  // strings; the index refers to the vector passed in.
  return click.clicked ? buttons[click.index].label : std::string_view();
}

std::uint8_t primary_look(bool ready) {
  return ready ? ButtonStyle::kPrimary : ButtonStyle::kDisabled;
}

// Back to the settings page: the section closes and what was typed into it goes.
void close_section(TwoFactorInputs& inputs, Requests& requests) {
  inputs.section_open = false;
  reset_settings_inputs(inputs);
  // The notice is cleared as well, so it doesn't show the next time the section opens.
  requests.emplace_back(request::ClearTwoFactorNotice{});
}

// ---- The pages -------------------------------------------------------------------------------

void signed_out_page(PageStates& states, Requests& requests) {
  side_page_heading(kCrumb, "Sign in first",
                    "Two-factor sign-in belongs to your account. Sign in, then set it up here.");
  const Colour grey = opaque(palette::kLightGrey);
  paint_galley(window_painter(), {252, 170},
               layout_text(*window_painter().fonts,
                           "With it on, signing in takes your password and a code: from an authenticator app on "
                           "your phone, or one we mail you. You can switch it on here, in the game, or on the "
                           "website.",
                           14, Family::Regular, grey, 0, true, 520, 21),
               grey);
  const std::string_view clicked = foot_bar({"Not signed in", palette::kLightGrey},
                                            {{kBack, ButtonStyle::kSecondary}, {"SIGN IN", ButtonStyle::kPrimary}});
  // Both buttons close the section; SIGN IN also switches the window to the Play page.
  if (clicked.empty()) return;
  close_section(states.two_factor, requests);
  if (clicked == "SIGN IN") states.current_page = Page::Play;
}

// Shown while no status is held: either the read error with TRY AGAIN, which asks for the status
// again, or a loading line. The foot status is left empty.
void status_page(TwoFactorInputs& inputs, const TwoFactorSettings& settings, Requests& requests) {
  side_page_heading(kCrumb, "Two-factor sign-in", kIntro);
  const Painter painter = window_painter();
  std::vector<BarButton> buttons = {{kBack, ButtonStyle::kSecondary}};
  if (!settings.status_error.empty()) {
    paint_text_at(painter, 252, 170, {}, settings.status_error, 14, Family::Regular, opaque(palette::kOrange), 0);
    buttons.push_back({"TRY AGAIN", ButtonStyle::kPrimary});
  } else {
    paint_text_at(painter, 252, 170, {}, "Reading your account\u2019s settings\u2026", 14, Family::Regular,
                  opaque(palette::kMuted), 0);
  }
  const std::string_view clicked = foot_bar({"", palette::kLightGrey}, buttons);
  if (clicked == kBack) {
    close_section(inputs, requests);
  } else if (clicked == "TRY AGAIN") {
    requests.emplace_back(request::ReadTwoFactorStatus{});
  }
}

// Starts a form mode from a clean slate: the password is wiped with wipe_text, and both codes and
// any earlier choice are cleared. Changing away from e-mail preselects App as the new method.
// Focus goes to the password field.
void open_mode(TwoFactorInputs& inputs, SettingsMode mode, std::optional<TwoFactorMethod> method, Requests& requests) {
  wipe_text(inputs.settings_password);
  inputs.settings_code.clear();
  inputs.first_code.clear();
  inputs.settings_mode = mode;
  inputs.mode_method = method;
  inputs.chosen_method.reset();
  if (mode == SettingsMode::ChangeMethod && method == TwoFactorMethod::Email) {
    inputs.chosen_method = TwoFactorMethod::App;
  }
  inputs.focus_request = std::string(kSettingsPasswordField);
  requests.emplace_back(request::ClearTwoFactorNotice{});
  // The confirmation needs a code, which an e-mail account gets by mail.
  if (method == TwoFactorMethod::Email && mode != SettingsMode::TurnOn) {
    requests.emplace_back(request::EmailTwoFactorCode{});
  }
}

// The heading and body depend on whether a method is on. A mode can be opened by one of the
// on-rows or by TURN ON.
void overview_page(PageStates& states, const EngineState& state, const TwoFactorStatus& status, const PageInput& input,
                   Requests& requests) {
  TwoFactorInputs& inputs = states.two_factor;
  const std::int64_t now = input.now;
  const TwoFactorSettings& settings = state.two_factor.settings;
  const std::optional<TwoFactorMethod> method = status.method;
  if (method) {
    side_page_heading(kCrumb, "Two-factor sign-in is on",
                      "Signing in takes your password and a code. A device you trust isn\u2019t asked for 30 days.");
  } else {
    side_page_heading(kCrumb, "Two-factor sign-in", kIntro);
  }
  draw_state_card(method);
  std::optional<SettingsMode> opened;
  if (method) {
    opened = draw_on_rows(status, settings.busy);
    const TrustedPanelIntent panel = draw_trusted_panel(build_trusted_panel(status, settings.busy, now));
    if (panel.forget) requests.emplace_back(request::ForgetTrustedDevices{*panel.forget});
    // Only with an engine: the preview has nobody to sign out.
    if (panel.sign_out_and_forget && input.has_engine) {
      close_section(inputs, requests);
      states.current_page = Page::Play;
      requests.emplace_back(request::ForgetThisPc{});
    }
  } else {
    draw_off_lines(status);
  }

  std::vector<BarButton> buttons = {{kBack, ButtonStyle::kSecondary}};
  // TURN ON is offered only while two-factor is off and the status says it is available.
  if (!method && status.available) buttons.push_back({"TURN ON", ButtonStyle::kPrimary});
  const std::string_view clicked =
      foot_bar(overview_status(settings, state.account ? state.account->name : std::string(), now), buttons);
  if (clicked == kBack) {
    close_section(inputs, requests);
  } else if (clicked == "TURN ON") {
    opened = SettingsMode::TurnOn;
  }
  // The mode opens only if the section is still open, so no form opens in a frame where BACK
  // closed the section.
  if (opened && inputs.section_open) open_mode(inputs, *opened, method, requests);
}

// Draws the password/code form for a mode. CANCEL resets the inputs and clears the notice. A
// submit happens on the primary button or a plain Enter, and only when form_state says the form is
// ready.
void form_page(TwoFactorInputs& inputs, SettingsMode mode, const TwoFactorSettings& settings, const PageInput& input,
               Requests& requests) {
  const std::int64_t now = input.now;
  const FormTexts texts = form_texts(mode);
  side_page_heading(kCrumb, texts.title, texts.subtitle);
  const bool live = !input.preview;
  const FormIntent intent =
      draw_form_body(settings, inputs, {.now = now, .instant = std::chrono::steady_clock::now(), .live = live});
  if (intent.send_again) requests.emplace_back(request::EmailTwoFactorCode{});

  const FormState form = form_state(settings, inputs, now);
  const std::string_view clicked =
      foot_bar({form.status, palette::kLightGrey},
               {{"CANCEL", ButtonStyle::kSecondary}, {texts.primary, primary_look(form.ready)}});
  if (clicked == "CANCEL") {
    reset_settings_inputs(inputs);
    requests.emplace_back(request::ClearTwoFactorNotice{});
    return;
  }
  if ((clicked != texts.primary && !input.plain_enter) || !form.ready) return;
  switch (mode) {
    case SettingsMode::TurnOn:
    case SettingsMode::ChangeMethod: {
      if (!inputs.chosen_method) break;  // a ready form has a card chosen
      std::optional<SecretText> code;
      // The code is sent only when the form needs one; otherwise the request carries an empty
      // optional.
      if (form.needs_code) code = SecretText(inputs.settings_code);
      requests.emplace_back(request::TwoFactorSetup{*inputs.chosen_method, inputs.settings_password, std::move(code)});
      break;
    }
    case SettingsMode::TurnOff:
      requests.emplace_back(request::TwoFactorOff{inputs.settings_password, inputs.settings_code});
      break;
    case SettingsMode::NewBackupCodes:
      requests.emplace_back(request::NewBackupCodes{inputs.settings_password, inputs.settings_code});
      break;
  }
}

// Shows the pending setup until the first code is confirmed. Copying the key puts the raw secret
// on the clipboard and records the press time for the copy feedback. TURN ON needs can_act and
// exactly 6 characters in first_code.
void setup_page(TwoFactorInputs& inputs, const PendingSetup& setup, const TwoFactorSettings& settings,
                const PageInput& input, Requests& requests) {
  const std::int64_t now = input.now;
  const SetupTexts texts = setup_texts(setup, settings.mail);
  side_page_heading(kCrumb, texts.title, texts.subtitle, texts.crumb_colour);
  const bool live = !input.preview;
  const auto instant = std::chrono::steady_clock::now();
  const SetupIntent intent = draw_setup_body(setup, settings, inputs, {.now = now, .instant = instant, .live = live});
  const auto* app_setup = std::get_if<pending_setup::App>(&setup);
  if (intent.copy_key && app_setup) {
    // The key as the setup holds it, without the spaces of its grouped form.
    ImGui::SetClipboardText(app_setup->secret.c_str());
    inputs.last_copy = CopyPress{std::string(kCopyKeyId), instant};
  }
  if (intent.send_again) requests.emplace_back(request::EmailTwoFactorCode{});

  const bool ready = can_act(settings, now) && inputs.first_code.size() == 6;
  const std::string_view status = settings.busy ? "One moment\u2026" : "Nothing is switched on until this code is in";
  const std::string_view clicked = foot_bar({std::string(status), palette::kLightGrey},
                                            {{"CANCEL", ButtonStyle::kSecondary}, {"TURN ON", primary_look(ready)}});
  if (clicked == "CANCEL") {
    // CANCEL does nothing while a request is busy, so a setup can't be cancelled while it is in
    // flight.
    if (settings.busy) return;
    reset_settings_inputs(inputs);
    requests.emplace_back(request::CancelTwoFactorSetup{});
    return;
  }
  if ((clicked == "TURN ON" || input.plain_enter) && ready) {
    requests.emplace_back(request::TwoFactorEnable{inputs.first_code});
  }
}

// The codes are shown until I SAVED THEM is pressed. That button resets the inputs and asks the
// engine to drop the codes. Copying is skipped in the preview.
void backup_codes_page(TwoFactorInputs& inputs, const std::vector<std::string>& codes,
                       const TwoFactorSettings& settings, const PageInput& input, Requests& requests) {
  side_page_heading("Save these now", "Your backup codes",
                    "Each one signs you in once when you can\u2019t get a code. They are shown only this once.",
                    palette::kOrange);
  const auto instant = std::chrono::steady_clock::now();
  if (draw_backup_codes(codes, inputs.last_copy, instant) && !input.preview) {
    std::string all;
    // Joins the codes with newlines and no trailing newline, for example "a\nb\nc".
    for (const std::string& code : codes) all += (all.empty() ? "" : "\n") + code;
    ImGui::SetClipboardText(all.c_str());
    inputs.last_copy = CopyPress{std::string(kCopyCodesId), instant};
  }
  if (foot_bar({settings.notice, palette::kGreen}, {{"I SAVED THEM", ButtonStyle::kPrimary}}).empty()) return;
  reset_settings_inputs(inputs);
  requests.emplace_back(request::ClearCodesToShow{});
}

}  // namespace

// The fixed card on the settings page, from 804,446 to 1088,500. Like the settings page, it asks
// for the status once when signed in, with no status held or loading and an engine present. Its
// link opens the section.
void two_factor_card(TwoFactorInputs& inputs, const EngineState& state, const PageInput& input, Requests& requests) {
  const TwoFactorSettings& settings = state.two_factor.settings;
  if (state.account && !inputs.status_requested && !settings.status && !settings.status_loading && input.has_engine) {
    inputs.status_requested = true;
    requests.emplace_back(request::ReadTwoFactorStatus{});
  }
  const Painter painter = window_painter();
  const Rect card{{804, 446}, {1088, 500}};
  fill_rect(card, opaque(palette::kField));
  outline_rect(painter.list, card, line_colour());
  icons::draw_icon(painter.list, {{821, 455.5f}, {837, 471.5f}}, icons::ICON_SHIELD, opaque(palette::kAccent), 1.6f);
  paint_caption(painter, 845, 456, "Two-factor sign-in", opaque(palette::kMuted));
  const TwoFactorCardModel model = build_two_factor_card(state, !input.preview);
  paint_text_at(painter, 821, 474, {}, model.value.text, 13, Family::Medium, opaque(model.value.colour), 0);
  if (link_button(1073, 475.5f, {HAlign::Right, VAlign::Top}, "tf-open", model.link, 11, Family::Semi,
                  opaque(palette::kAccent), 2)) {
    requests.emplace_back(request::OpenTwoFactorSettings{});
  }
}

Requests two_factor_settings_page(PageStates& states, const EngineState& state, const PageInput& input) {
  Requests requests;
  // Without an account only the signed-out page shows, and no status read is asked for.
  if (!state.account) {
    signed_out_page(states, requests);
    return requests;
  }
  TwoFactorInputs& inputs = states.two_factor;
  const TwoFactorSettings& settings = state.two_factor.settings;
  if (!inputs.status_requested && !settings.status && !settings.status_loading && input.has_engine) {
    inputs.status_requested = true;
    requests.emplace_back(request::ReadTwoFactorStatus{});
  }
  // The order matters: codes to show and a pending setup win over everything, and a form needs a
  // status that has been read.
  if (settings.codes_to_show) {
    backup_codes_page(inputs, *settings.codes_to_show, settings, input, requests);
  } else if (settings.setup) {
    setup_page(inputs, *settings.setup, settings, input, requests);
  } else if (!settings.status) {
    status_page(inputs, settings, requests);
  } else if (inputs.settings_mode) {
    form_page(inputs, *inputs.settings_mode, settings, input, requests);
  } else {
    overview_page(states, state, *settings.status, input, requests);
  }
  return requests;
}

}  // namespace vantor::ui::pages
