#include "ui/pages/two_factor_page.h"

#include <chrono>
#include <vector>

#include "imgui.h"
#include "ui/app/app.h"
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

void fill(const Rect& rect, Colour colour) {
  ImGui::GetWindowDrawList()->AddRectFilled(rect.min, rect.max, faded(colour));
}

// The foot bar with its buttons; gives the clicked button's label, empty when none was.
std::string_view foot_bar(const ToneText& status, const std::vector<BarButton>& buttons) {
  const BarClick click = page_action_bar(status.text, opaque(status.colour), buttons);
  return click.clicked ? buttons[click.index].label : std::string_view();
}

std::uint8_t look(bool ready) {
  return ready ? ButtonStyle::kPrimary : ButtonStyle::kDisabled;
}

void clear_notice(LauncherApp& app) {
  if (app.engine) app.engine->clear_two_factor_notice();
}

// ---- The pages -------------------------------------------------------------------------------

void signed_out_page(LauncherApp& app) {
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
  if (clicked.empty()) return;
  app.two_factor.section_open = false;
  reset_settings_inputs(app.two_factor);
  clear_notice(app);
  if (clicked == "SIGN IN") app.current_page = Page::Play;
}

void status_page(LauncherApp& app, const TwoFactorSettings& settings) {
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
    close_two_factor_section(app);
  } else if (clicked == "TRY AGAIN" && app.engine) {
    app.engine->two_factor_status();
  }
}

void open_mode(LauncherApp& app, SettingsMode mode, std::optional<TwoFactorMethod> method) {
  TwoFactorInputs& inputs = app.two_factor;
  inputs.settings_password.clear();
  inputs.settings_code.clear();
  inputs.first_code.clear();
  inputs.settings_mode = mode;
  inputs.mode_method = method;
  inputs.chosen_method.reset();
  if (mode == SettingsMode::ChangeMethod && method == TwoFactorMethod::Email) {
    inputs.chosen_method = TwoFactorMethod::App;
  }
  inputs.focus_request = std::string(kSettingsPasswordField);
  if (!app.engine) return;
  app.engine->clear_two_factor_notice();
  // The confirmation needs a code, which an e-mail account gets by mail.
  if (method == TwoFactorMethod::Email && mode != SettingsMode::TurnOn) app.engine->email_two_factor_code();
}

void overview_page(LauncherApp& app, const EngineState& state, const TwoFactorStatus& status, std::int64_t now) {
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
    if (panel.forget && app.engine) app.engine->forget_trusted_devices(*panel.forget);
    if (panel.sign_out_and_forget && app.engine) {
      app.two_factor.section_open = false;
      reset_settings_inputs(app.two_factor);
      app.engine->clear_two_factor_notice();
      app.current_page = Page::Play;
      app.password_text.clear();
      app.engine->forget_this_pc();
    }
  } else {
    draw_off_lines(status);
  }

  std::vector<BarButton> buttons = {{kBack, ButtonStyle::kSecondary}};
  if (!method && status.available) buttons.push_back({"TURN ON", ButtonStyle::kPrimary});
  const std::string_view clicked =
      foot_bar(overview_status(settings, state.account ? state.account->name : std::string(), now), buttons);
  if (clicked == kBack) {
    app.two_factor.section_open = false;
    reset_settings_inputs(app.two_factor);
    clear_notice(app);
  } else if (clicked == "TURN ON") {
    opened = SettingsMode::TurnOn;
  }
  if (opened && app.two_factor.section_open) open_mode(app, *opened, method);
}

void form_page(LauncherApp& app, SettingsMode mode, const TwoFactorSettings& settings, std::int64_t now, bool enter) {
  TwoFactorInputs& inputs = app.two_factor;
  const FormTexts texts = form_texts(mode);
  side_page_heading(kCrumb, texts.title, texts.subtitle);
  const bool live = !app.preview_state.has_value();
  const FormIntent intent =
      draw_form_body(settings, inputs, {.now = now, .instant = std::chrono::steady_clock::now(), .live = live});
  if (intent.send_again && app.engine) app.engine->email_two_factor_code();

  const FormState form = form_state(settings, inputs, now);
  const std::string_view clicked = foot_bar({form.status, palette::kLightGrey},
                                            {{"CANCEL", ButtonStyle::kSecondary}, {texts.primary, look(form.ready)}});
  if (clicked == "CANCEL") {
    reset_settings_inputs(inputs);
    clear_notice(app);
    return;
  }
  if ((clicked != texts.primary && !enter) || !form.ready || !app.engine) return;
  switch (mode) {
    case SettingsMode::TurnOn:
    case SettingsMode::ChangeMethod: {
      if (!inputs.chosen_method) break;  // a ready form has a card chosen
      std::optional<std::string> code;
      if (form.needs_code) code = inputs.settings_code;
      app.engine->two_factor_setup(*inputs.chosen_method, inputs.settings_password, std::move(code));
      break;
    }
    case SettingsMode::TurnOff:
      app.engine->two_factor_off(inputs.settings_password, inputs.settings_code);
      break;
    case SettingsMode::NewBackupCodes:
      app.engine->new_backup_codes(inputs.settings_password, inputs.settings_code);
      break;
  }
}

void setup_page(LauncherApp& app, const PendingSetup& setup, const TwoFactorSettings& settings, std::int64_t now,
                bool enter) {
  TwoFactorInputs& inputs = app.two_factor;
  const SetupTexts texts = setup_texts(setup, settings.mail);
  side_page_heading(kCrumb, texts.title, texts.subtitle, texts.crumb_colour);
  const bool live = !app.preview_state.has_value();
  const auto instant = std::chrono::steady_clock::now();
  const SetupIntent intent = draw_setup_body(setup, settings, inputs, {.now = now, .instant = instant, .live = live});
  const auto* app_setup = std::get_if<pending_setup::App>(&setup);
  if (intent.copy_key && app_setup) {
    // The key as the setup holds it, without the spaces of its grouped form.
    ImGui::SetClipboardText(app_setup->secret.c_str());
    inputs.last_copy = CopyPress{std::string(kCopyKeyId), instant};
  }
  if (intent.send_again && app.engine) app.engine->email_two_factor_code();

  const bool ready = can_act(settings, now) && inputs.first_code.size() == 6;
  const std::string_view status = settings.busy ? "One moment\u2026" : "Nothing is switched on until this code is in";
  const std::string_view clicked = foot_bar({std::string(status), palette::kLightGrey},
                                            {{"CANCEL", ButtonStyle::kSecondary}, {"TURN ON", look(ready)}});
  if (clicked == "CANCEL") {
    if (settings.busy) return;
    reset_settings_inputs(inputs);
    if (app.engine) app.engine->cancel_two_factor_setup();
    return;
  }
  if ((clicked == "TURN ON" || enter) && ready && app.engine) app.engine->two_factor_enable(inputs.first_code);
}

void backup_codes_page(LauncherApp& app, const std::vector<std::string>& codes, const TwoFactorSettings& settings) {
  side_page_heading("Save these now", "Your backup codes",
                    "Each one signs you in once when you can\u2019t get a code. They are shown only this once.",
                    palette::kOrange);
  const auto instant = std::chrono::steady_clock::now();
  if (draw_backup_codes(codes, app.two_factor.last_copy, instant) && !app.preview_state) {
    std::string all;
    for (const std::string& code : codes) all += (all.empty() ? "" : "\n") + code;
    ImGui::SetClipboardText(all.c_str());
    app.two_factor.last_copy = CopyPress{std::string(kCopyCodesId), instant};
  }
  if (foot_bar({settings.notice, palette::kGreen}, {{"I SAVED THEM", ButtonStyle::kPrimary}}).empty()) return;
  reset_settings_inputs(app.two_factor);
  if (app.engine) app.engine->clear_codes_to_show();
}

}  // namespace

void two_factor_card(LauncherApp& app, const EngineState& state) {
  TwoFactorInputs& inputs = app.two_factor;
  const TwoFactorSettings& settings = state.two_factor.settings;
  if (state.account && !inputs.status_requested && !settings.status && !settings.status_loading && app.engine) {
    inputs.status_requested = true;
    app.engine->two_factor_status();
  }
  const Painter painter = window_painter();
  const Rect card{{804, 446}, {1088, 500}};
  fill(card, opaque(palette::kField));
  outline_rect(painter.list, card, line_colour());
  icons::draw_icon(painter.list, {{821, 455.5f}, {837, 471.5f}}, icons::ICON_SHIELD, opaque(palette::kAccent), 1.6f);
  paint_caption(painter, 845, 456, "Two-factor sign-in", opaque(palette::kMuted));
  const TwoFactorCardModel model = build_two_factor_card(state, !app.preview_state.has_value());
  paint_text_at(painter, 821, 474, {}, model.value.text, 13, Family::Medium, opaque(model.value.colour), 0);
  if (link_button(1073, 475.5f, {HAlign::Right, VAlign::Top}, "tf-open", model.link, 11, Family::Semi,
                  opaque(palette::kAccent), 2)) {
    app.open_two_factor_settings();
  }
}

void two_factor_settings_page(LauncherApp& app, const EngineState& state, std::int64_t now, bool enter) {
  if (!state.account) {
    signed_out_page(app);
    return;
  }
  TwoFactorInputs& inputs = app.two_factor;
  const TwoFactorSettings& settings = state.two_factor.settings;
  if (!inputs.status_requested && !settings.status && !settings.status_loading && app.engine) {
    inputs.status_requested = true;
    app.engine->two_factor_status();
  }
  if (settings.codes_to_show) {
    backup_codes_page(app, *settings.codes_to_show, settings);
  } else if (settings.setup) {
    setup_page(app, *settings.setup, settings, now, enter);
  } else if (!settings.status) {
    status_page(app, settings);
  } else if (inputs.settings_mode) {
    form_page(app, *inputs.settings_mode, settings, now, enter);
  } else {
    overview_page(app, state, *settings.status, now);
  }
}

void close_two_factor_section(LauncherApp& app) {
  app.two_factor.section_open = false;
  reset_settings_inputs(app.two_factor);
  clear_notice(app);
}

}  // namespace vantor::ui::pages
