// The two-factor section of SETTINGS: its decisions as tables, then the section through whole
// frames of the application object with a recording engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "../pages/page_frames.h"
#include "../recording_engine.h"
#include "base/player_texts.h"
#include "core/twofactor/texts.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "ui/kit/text.h"
#include "ui/kit/widgets.h"
#include "ui/preview/two_factor_sample.h"
#include "ui/twofactor/settings_model.h"

namespace vantor::ui {
namespace settings_section_test {

using ui::testing::PageFrames;
using ui::testing::RecordingEngine;

// A fixed clock in Unix seconds passed as "now" to every function under test, so wait clocks, ages
// and dates come out the same on each run.
constexpr std::int64_t kNow = 1'800'000'000;

// Compares only the r, g and b fields, so the tables can check colours with EXPECT_TRUE and keep
// the case name from SCOPED_TRACE on failure.
bool same(Rgb a, Rgb b) {
  return a.r == b.r && a.g == b.g && a.b == b.b;
}

// Sets only the id, name and this-device flag; created_at and last_used_at keep their defaults,
// which the "no dates" rows of the detail-line table rely on.
TrustedDevice device(std::int64_t id, std::string name = "", bool this_pc = false) {
  return {.id = id, .name = std::move(name), .this_device = this_pc};
}

// The settings card's value, its colour and its link, row by row. Signed out shows "Sign in first"
// with OPEN. A read error shows the orange "Couldn't be read". With no status and no error, the
// live card says "Checking…", while a preview (live false) falls back to "Off".
TEST(TwoFactorCard, ValueAndLinkByState) {
  const struct {
    const char* name;
    bool signed_in;
    std::optional<TwoFactorStatus> status;
    std::string status_error;
    bool live;
    const char* value;
    Rgb colour;
    const char* link;
  } kCases[] = {
      {"signed out", false, std::nullopt, "", true, "Sign in first", palette::kMuted, "OPEN"},
      {"off", true, TwoFactorStatus{}, "", true, "Off", palette::kText, "MANAGE"},
      {"app", true, TwoFactorStatus{.method = TwoFactorMethod::App}, "", true, "On \u00b7 authenticator app",
       palette::kGreen, "MANAGE"},
      {"e-mail", true, TwoFactorStatus{.method = TwoFactorMethod::Email}, "", true, "On \u00b7 email code",
       palette::kGreen, "MANAGE"},
      {"read failed", true, std::nullopt, "x", true, "Couldn\u2019t be read", palette::kOrange, "MANAGE"},
      {"reading", true, std::nullopt, "", true, "Checking\u2026", palette::kMuted, "MANAGE"},
      {"preview without status", true, std::nullopt, "", false, "Off", palette::kText, "MANAGE"},
  };
  // Each row starts from a default EngineState, so only the fields the row sets differ between
  // cases.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EngineState state;
    // The account is set only for signed-in rows; the signed-out row leaves it empty and expects
    // the muted "Sign in first" together with the OPEN link.
    if (c.signed_in) state.account = User{.id = 7, .name = "Rook"};
    state.two_factor.settings.status = c.status;
    state.two_factor.settings.status_error = c.status_error;
    const TwoFactorCardModel card = build_two_factor_card(state, c.live);
    EXPECT_EQ(card.value.text, c.value);
    EXPECT_TRUE(same(card.value.colour, c.colour));
    EXPECT_EQ(card.link, c.link);
  }
}

// An error wins over a notice, and "{clock}" becomes minutes:seconds until wait_until. For
// example, kNow + 873 is 873 s, which is 14 min 33 s, so every placeholder reads "14:33" in
// orange. With wait_until 0 there is no wait: the placeholder reads "0:00" and the error keeps its
// error colour. A wait_until at or before now (kNow - 1, kNow) replaces the whole error with "You
// can try again now." in light grey.
TEST(WaitClockText, ErrorWaitAndNotice) {
  const struct {
    const char* name;
    std::string error;
    std::string notice;
    std::int64_t wait_until;
    std::optional<std::string> text;
    Rgb colour;
  } kCases[] = {
      {"lock-out running", "Try again in {clock}, or in {clock}.", "", kNow + 873, "Try again in 14:33, or in 14:33.",
       palette::kOrange},
      {"no wait", "Wrong code {clock}", "", 0, "Wrong code 0:00", palette::kError},
      {"wait over", "Try again in {clock}.", "", kNow - 1, "You can try again now.", palette::kLightGrey},
      {"wait ends this second", "Try again in {clock}.", "", kNow, "You can try again now.", palette::kLightGrey},
      {"the error wins over the notice", "Wrong code.", "Sent.", 0, "Wrong code.", palette::kError},
      {"notice", "", "Two-factor sign-in is off.", 0, "Two-factor sign-in is off.", palette::kGreen},
      {"nothing", "", "", 0, std::nullopt, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto line =
        wait_clock_text(TwoFactorSettings{.error = c.error, .notice = c.notice, .wait_until = c.wait_until}, kNow);
    // ASSERT rather than EXPECT, so the dereferences below never touch an empty optional when the
    // presence check fails.
    ASSERT_EQ(line.has_value(), c.text.has_value());
    if (!line) continue;
    EXPECT_EQ(line->text, *c.text);
    EXPECT_TRUE(same(line->colour, c.colour));
  }
}

// The backup-code row is the second row. It shows 0 in the error colour and 1 or 2 in orange with
// "soon"; from 3 up it reads "n of 10 left" in plain text. The date row appears only when
// enabled_at is set.
TEST(OverviewRows, BackupCodesLeftAndTheDate) {
  const struct {
    int left;
    const char* text;
    Rgb colour;
  } kCases[] = {
      {0, "None left: make new ones", palette::kError},
      {1, "1 left: make new ones soon", palette::kOrange},
      {2, "2 left: make new ones soon", palette::kOrange},
      {3, "3 of 10 left", palette::kText},
      {10, "10 of 10 left", palette::kText},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.left);
    // The method is App and enabled_at is left unset, so exactly two rows come back and the codes
    // row sits at index 1.
    const auto rows = overview_rows({.backup_codes_left = c.left, .method = TwoFactorMethod::App});
    ASSERT_EQ(rows.size(), 2U);  // no date: enabled_at unknown
    EXPECT_EQ(rows[1].value.text, c.text);
    EXPECT_TRUE(same(rows[1].value.colour, c.colour));
  }
  // With both an email hint and enabled_at, three rows come back: the mail row names the hint, and
  // the third row is date_text of enabled_at.
  const auto mail = overview_rows(
      {.email_hint = "r\u2022\u2022\u2022@example.net", .enabled_at = kNow, .method = TwoFactorMethod::Email});
  ASSERT_EQ(mail.size(), 3U);
  EXPECT_EQ(mail[0].value.text, "A mail to r\u2022\u2022\u2022@example.net");
  EXPECT_EQ(mail[2].value.text, date_text(kNow));
  // Without a hint, the mail row falls back to "your address" instead of an empty address.
  EXPECT_EQ(overview_rows({.method = TwoFactorMethod::Email})[0].value.text, "A mail to your address");
}

// The trusted panel draws at most five rows. With seven devices, rows end at id 5 and the rest are
// counted: 7 - 5 gives "and 2 more". The sign-out link follows the this-device entry even though
// it is the seventh and not drawn.
TEST(TrustedPanel, SevenDevicesShowFiveRowsAndTheRest) {
  TwoFactorStatus status{.method = TwoFactorMethod::App};
  for (std::int64_t id = 1; id <= 7; ++id) status.trusted_devices.push_back(device(id, "PC " + std::to_string(id)));
  status.trusted_devices[6].this_device = true;  // this PC, beyond the first five
  // The second argument false means no guarded job runs, so the links stay active.
  const TrustedPanelModel panel = build_trusted_panel(status, false, kNow);
  ASSERT_EQ(panel.rows.size(), 5U);
  EXPECT_EQ(panel.rows[4].id, 5);
  EXPECT_EQ(panel.more, "and 2 more");
  EXPECT_TRUE(panel.sign_out_link);
  EXPECT_TRUE(panel.links_active);
  EXPECT_FALSE(panel.empty);

  // Resizing to five drops device 7, the only this-device entry. The sign-out link goes with it,
  // and five rows leave nothing for "more".
  status.trusted_devices.resize(5);
  const TrustedPanelModel five = build_trusted_panel(status, true, kNow);
  EXPECT_FALSE(five.more);
  EXPECT_FALSE(five.sign_out_link);
  EXPECT_FALSE(five.links_active);  // a guarded job runs
  // A status with no trusted devices gives the empty flag, which lets the page say so instead of
  // drawing rows.
  EXPECT_TRUE(build_trusted_panel(TwoFactorStatus{}, false, kNow).empty);
}

// The displayed name and the detail line of a single device. An empty name reads "Unnamed device".
// The parts "This PC", "added <date>" and "used <age>" are joined with middle dots, and the first
// part is capitalised when "This PC" is absent. Ages traced: 120 s reads "2 min ago", 100,000 s
// (past a day) reads "yesterday", and 10 s reads "just now".
TEST(TrustedPanel, NamesAndDetailLines) {
  const struct {
    const char* name;
    TrustedDevice device;
    const char* shown;
    std::string detail;
  } kCases[] = {
      {"unnamed, no dates", device(1), "Unnamed device", ""},
      {"unnamed this PC", device(2, "", true), "Unnamed device", "This PC"},
      {"this PC with dates",
       {.id = 3,
        .name = "Vantor launcher on Linux",
        .created_at = kNow - 518'400,
        .last_used_at = kNow - 120,
        .this_device = true},
       "Vantor launcher on Linux",
       "This PC \u00b7 added " + date_text(kNow - 518'400) + " \u00b7 used 2 min ago"},
      {"another device",
       {.id = 4, .name = "Firefox", .created_at = kNow - 90'000, .last_used_at = kNow - 100'000},
       "Firefox",
       "Added " + date_text(kNow - 90'000) + " \u00b7 used yesterday"},
      {"used only", {.id = 5, .name = "Phone", .last_used_at = kNow - 10}, "Phone", "Used just now"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // One device per panel with busy false, so row 0 is always the case's device and the links
    // stay active.
    const auto panel = build_trusted_panel({.trusted_devices = {c.device}}, false, kNow);
    ASSERT_EQ(panel.rows.size(), 1U);
    EXPECT_EQ(panel.rows[0].name, c.shown);
    EXPECT_EQ(panel.rows[0].detail, c.detail);
    // For a panel of one device, the sign-out link appears exactly when that device is this PC.
    EXPECT_EQ(panel.sign_out_link, c.device.this_device);
  }
}

// form_state gives the foot bar's status line and whether the primary button may send. TurnOn from
// "off" needs a chosen card and a password, but no code. The other modes need a code of six digits
// or backup-code form, and "12345" is refused with a hint. Busy shows "One moment…". A running
// lock-out makes the form not ready with an empty status.
TEST(FormState, FootBarAndReadiness) {
  const TwoFactorSettings off{.status = TwoFactorStatus{}};
  const TwoFactorSettings on{.status = TwoFactorStatus{.method = TwoFactorMethod::App}};
  // busy and locked are copies of "on" that differ in one field each. locked's wait ends 30 s
  // after kNow, so it is still running when the form is built.
  TwoFactorSettings busy = on;
  busy.busy = true;
  TwoFactorSettings locked = on;
  locked.wait_until = kNow + 30;
  const struct {
    const char* name;
    TwoFactorSettings settings;
    SettingsMode mode;
    std::optional<TwoFactorMethod> chosen;
    const char* password;
    const char* code;
    const char* status;
    bool ready;
  } kCases[] = {
      {"no card chosen", off, SettingsMode::TurnOn, std::nullopt, "pw", "", "Choose one of the two", false},
      {"no password", off, SettingsMode::TurnOn, TwoFactorMethod::App, "", "", "Your password confirms that it is you",
       false},
      {"off needs no code", off, SettingsMode::TurnOn, TwoFactorMethod::App, "pw", "", "", true},
      {"five digits", on, SettingsMode::TurnOff, std::nullopt, "pw", "12345",
       "And a code: the six digits, or a backup code", false},
      {"six digits", on, SettingsMode::TurnOff, std::nullopt, "pw", "123456", "", true},
      {"a backup code", on, SettingsMode::NewBackupCodes, std::nullopt, "pw", "abcd-1234", "", true},
      {"change needs a card and a code", on, SettingsMode::ChangeMethod, TwoFactorMethod::Email, "pw", "123456", "",
       true},
      {"busy", busy, SettingsMode::TurnOff, std::nullopt, "pw", "123456", "One moment\u2026", false},
      {"locked out", locked, SettingsMode::TurnOff, std::nullopt, "pw", "123456", "", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TwoFactorInputs inputs;
    inputs.settings_mode = c.mode;
    inputs.chosen_method = c.chosen;
    inputs.settings_password = c.password;
    inputs.settings_code = c.code;
    // form_state is given kNow, so the locked row's wait_until is in the future and the busy row
    // is judged only by its flag.
    const FormState form = form_state(c.settings, inputs, kNow);
    EXPECT_EQ(form.status, c.status);
    EXPECT_EQ(form.ready, c.ready);
  }
}

// method_cards gives two cards, the app first and the mail second. The card of the method in use
// says so, is marked in_use, is disabled and drawn at half opacity. When the app is in use, the
// app card offers a move to a new phone instead.
TEST(MethodCards, ByTheMethodInUse) {
  const TwoFactorSettings mail{
      .status = TwoFactorStatus{.email_hint = "r\u2022\u2022\u2022@example.net", .method = TwoFactorMethod::Email}};
  // The App argument is the chosen card, so card 0 comes back both enabled and chosen while mail
  // is the method in use.
  const auto cards = method_cards(mail, TwoFactorMethod::App, kNow);
  ASSERT_EQ(cards.size(), 2U);
  EXPECT_EQ(cards[0].title, "Authenticator app");
  EXPECT_TRUE(cards[0].enabled && cards[0].chosen);
  EXPECT_EQ(cards[1].text, "This is how you get your codes now.");
  EXPECT_TRUE(cards[1].in_use);
  EXPECT_FALSE(cards[1].enabled);
  EXPECT_EQ(cards[1].opacity, 0.5f);

  const TwoFactorSettings app{.status = TwoFactorStatus{.method = TwoFactorMethod::App}};
  const auto app_cards = method_cards(app, std::nullopt, kNow);
  EXPECT_EQ(app_cards[0].title, "Authenticator app on a new phone");
  EXPECT_EQ(app_cards[1].text, "We mail a code to your address each time you sign in. Nothing to install.");
  EXPECT_TRUE(app_cards[1].enabled);

  // While busy, every card is disabled, but only the unchosen card dims to 0.5; the chosen one
  // stays at full opacity so the choice stays readable.
  TwoFactorSettings busy = app;
  busy.busy = true;
  const auto busy_cards = method_cards(busy, TwoFactorMethod::App, kNow);
  EXPECT_FALSE(busy_cards[0].enabled);
  EXPECT_EQ(busy_cards[0].opacity, 1.0f);  // the chosen card stays clear
  EXPECT_EQ(busy_cards[1].opacity, 0.5f);
}

// setup_texts by mail outcome. Sent gives the confirming subtitle with an accent crumb. Held gives
// the "isn't sent yet" title with an orange crumb. Failed changes the field hint to tell the
// player to press Send again.
TEST(SetupConfirmation, TextsByMailOutcome) {
  const PendingSetup mail = pending_setup::Email{""};
  const SetupTexts sent = setup_texts(mail, MailOutcome::Sent);
  EXPECT_EQ(sent.subtitle, "We sent a code to your email address. Enter it here and two-factor sign-in is on.");
  EXPECT_TRUE(same(sent.crumb_colour, palette::kAccent));
  const SetupTexts held = setup_texts(pending_setup::Email{"a\u2022\u2022\u2022@b.net"}, MailOutcome::Held);
  EXPECT_EQ(held.title, "The code isn\u2019t sent yet");
  EXPECT_TRUE(same(held.crumb_colour, palette::kOrange));
  EXPECT_EQ(setup_texts(mail, MailOutcome::Failed).field_hint, "Nothing is in your mailbox yet: press Send again.");

  // The first-code field's hint and outline follow the page's error.
  EXPECT_EQ(first_code_hint({.notice = "Sent."}, "The hint.", kNow).text, "The hint.");
  // The error's clock counts the 24 s left as "0:24", and that error text replaces the hint; a
  // notice alone left the hint as it was.
  EXPECT_EQ(first_code_hint({.error = "Wait {clock}.", .wait_until = kNow + 24}, "The hint.", kNow).text, "Wait 0:24.");
  // The outline is absent for a notice, orange while a wait runs, and the error colour for an
  // error with no wait.
  EXPECT_FALSE(first_code_outline({.notice = "Sent."}, kNow));
  EXPECT_TRUE(same(*first_code_outline({.error = "x", .wait_until = kNow + 24}, kNow), palette::kOrange));
  EXPECT_TRUE(same(*first_code_outline({.error = "x"}, kNow), palette::kError));

  // send_again counts 24 s down as "0:24" in its label, and becomes a link once the wait has
  // reached now.
  EXPECT_EQ(send_again(kNow + 24, kNow).label, "Send again in 0:24");
  EXPECT_TRUE(send_again(kNow, kNow).link);
}

// backup_code_rows rounds half the count up, so 9 and 10 codes both give 5 rows. backup_code_place
// fills column 0 top-down first: index 4 of 9 is the last row of column 0, 5 of 9 starts column 1
// at row 0, and 8 of 9 lands at row 3. A single code sits at 0, 0.
TEST(BackupCodesPage, TheFirstColumnIsTheLongerOne) {
  EXPECT_EQ(backup_code_rows(9), 5U);
  EXPECT_EQ(backup_code_rows(10), 5U);
  const struct {
    std::size_t index;
    std::size_t count;
    std::size_t column;
    std::size_t row;
  } kCases[] = {{4, 9, 0, 4}, {5, 9, 1, 0}, {8, 9, 1, 3}, {9, 10, 1, 4}, {0, 1, 0, 0}};
  for (const auto& c : kCases) {
    const CodePlace place = backup_code_place(c.index, c.count);
    EXPECT_EQ(place.column, c.column) << c.index << " of " << c.count;
    EXPECT_EQ(place.row, c.row) << c.index << " of " << c.count;
  }
}

// qr_place sizes one module in whole device pixels. It divides the picture's 216 points, times
// pixels_per_point, by the module count plus 8, rounds down, keeps at least 2 pixels and converts
// back to points. For example, 37 modules at 2.0 give 432 / 45 = 9.6, so 9 pixels, so 4.5 points.
// The left edge of 252 points is snapped to a whole pixel: at 1.3 that is 327.6 pixels, rounded to
// 328, or 328 / 1.3 points.
TEST(QrPicture, ModuleSizeInWholePixels) {
  const struct {
    std::size_t modules;
    float pixels_per_point;
    float module;  // points
    float left;
  } kCases[] = {
      {37, 1.0f, 4.0f, 252},                   // 216 / 45 = 4.8 pixels
      {37, 2.0f, 4.5f, 252},                   // 432 / 45 = 9.6: 9 pixels
      {21, 1.0f, 7.0f, 252},                   // 216 / 29 = 7.4
      {177, 1.0f, 2.0f, 252},                  // 216 / 185 is below 2: at least 2
      {37, 1.3f, 6.0f / 1.3f, 328.0f / 1.3f},  // 280.8 / 45 = 6.2: 6 pixels; 252 points = 327.6 pixels
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pixels_per_point);
    const QrPlace place = qr_place(c.modules, c.pixels_per_point);
    EXPECT_FLOAT_EQ(place.module, c.module);
    EXPECT_FLOAT_EQ(place.left, c.left);
  }
  // side counts the 8 extra modules too: at 4 points a module, 37 + 8 = 45 modules gives 180.
  EXPECT_FLOAT_EQ(qr_place(37, 1.0f).side(37), 180);
}

// A copy press shows "COPIED" on its own button for less than two seconds: at 1,999 ms it still
// shows, and at exactly 2 s it is back to "COPY". copied_time_left is the rest of those two
// seconds in whole milliseconds: after 500.5 ms, the 1,499.5 ms left come out as 1,500. It is zero
// once the time is over or when nothing was pressed.
TEST(CopyButtons, CopiedForTwoSeconds) {
  // An hour past the steady clock's epoch, so t0 is not a default-constructed time_point.
  const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  const std::optional<CopyPress> pressed = CopyPress{std::string(kCopyKeyId), t0};
  EXPECT_EQ(copy_label(pressed, kCopyKeyId, "COPY", t0 + std::chrono::milliseconds(1999)), "COPIED");
  EXPECT_EQ(copy_label(pressed, kCopyKeyId, "COPY", t0 + std::chrono::seconds(2)), "COPY");
  EXPECT_EQ(copy_label(pressed, kCopyCodesId, "COPY ALL TEN", t0), "COPY ALL TEN");  // the other button
  EXPECT_TRUE(copied_shown(pressed, t0 + std::chrono::seconds(1)));
  EXPECT_FALSE(copied_shown(std::nullopt, t0));
  EXPECT_EQ(copied_time_left(pressed, t0 + std::chrono::microseconds(500'500)), std::chrono::milliseconds(1500));
  EXPECT_EQ(copied_time_left(pressed, t0 + std::chrono::seconds(2)), std::chrono::milliseconds(0));
  EXPECT_EQ(copied_time_left(std::nullopt, t0), std::chrono::milliseconds(0));
}

// ---- Whole frames -----------------------------------------------------------------------------

class SectionPage : public ::testing::Test {
 protected:
  // frames is built from make(), which also sets engine. This works only because engine is
  // declared before frames, so its nullptr initialiser runs first and is not applied after make()
  // has set it.
  SectionPage() : frames(make()) {}

  // Builds the app around a RecordingEngine. The state is signed in, on the Ready screen, not
  // busy, with the preview status of an app-method account, and the app starts on the Settings
  // page. Ownership of the engine moves into the app, and the fixture keeps a raw pointer to read
  // its recorded calls and change its state between frames.
  std::unique_ptr<LauncherApp> make() {
    auto owned = std::make_unique<RecordingEngine>();
    engine = owned.get();
    engine->state.account = User{.id = 7, .name = "Rook"};
    engine->state.screen = Screen::Ready;
    engine->state.busy = false;
    engine->state.two_factor.settings.status = two_factor_preview_status(TwoFactorMethod::App, now_unix_seconds());
    AppStart start;
    start.engine = std::move(owned);
    start.start_page = Page::Settings;
    return std::make_unique<LauncherApp>(std::move(start));
  }
  // The engine's two-factor settings, which a test changes before a frame so the next frame draws
  // from them.
  TwoFactorSettings& settings() { return engine->state.two_factor.settings; }
  // The app's own two-factor inputs, written by the tests as if typed and read back after clicks.
  TwoFactorInputs& inputs() { return frames.app->two_factor; }
  // Opens the section on the first frame; what the window asked of the engine until then goes.
  void open_section() {
    // The first frame enters the Settings page, which asks the engine for the status, as the first
    // fixture test shows. The second frame then draws the open section.
    frames.frame();
    inputs().section_open = true;
    frames.frame();
    engine->calls.clear();
  }
  // How many recorded calls equal the given text exactly.
  int calls(std::string_view call) { return static_cast<int>(std::ranges::count(engine->calls, call)); }
  // A secondary button's width at size 12 is measured inside a frame, so click positions follow
  // the loaded font's metrics rather than fixed numbers.
  float width(std::string_view label) {
    return frames.measure([label] { return button_width(label, {12, 2.5f, ButtonStyle::kSecondary}); });
  }

  // Where the large primary button is clicked. Depending on the state it is TURN ON, CONTINUE,
  // SIGN IN, the setup's confirm button or BACK TO SETTINGS.
  const ImVec2 kPrimary{1080, 632};
  // Must stay declared before frames; see the constructor.
  RecordingEngine* engine = nullptr;
  PageFrames frames;
};

// Entering the page asks for the status once. MANAGE then opens the section, drops a password
// typed earlier and asks the engine, in this order, to clear the notice, clear the result and read
// the status again. BACK TO SETTINGS closes the section.
TEST_F(SectionPage, TheCardOpensTheSectionAndReadsTheStatusAgain) {
  frames.frame();
  EXPECT_EQ(engine->calls, std::vector<std::string>{"two-factor status"});  // entering the page
  engine->calls.clear();
  inputs().settings_password = "typed before";
  frames.click({1060, 482});  // MANAGE
  EXPECT_TRUE(inputs().section_open);
  EXPECT_EQ(inputs().settings_password, "");
  EXPECT_EQ(engine->calls,
            (std::vector<std::string>{"clear two-factor notice", "clear two-factor result", "two-factor status"}));
  frames.click({1000, 632});  // BACK TO SETTINGS
  EXPECT_FALSE(inputs().section_open);
}

// Seven devices with ids 11 to 17, the last being this PC. FORGET on the second row sends "forget
// 12". The forget-all link sits below the five 46-point rows plus the "more" line. While busy,
// neither sends anything. The sign-out link still works while busy: it forgets this PC, returns to
// the Play page, closes the section and clears the sign-in password.
TEST_F(SectionPage, TrustedDevicesForgetOneAllOrThisPc) {
  auto& devices = settings().status->trusted_devices;
  devices.clear();
  for (std::int64_t id = 11; id <= 17; ++id) devices.push_back(device(id, "PC", id == 17));
  open_section();
  frames.click({1060, 268});  // FORGET on the second row
  frames.click({840, 214 + 5 * 46 + 22 + 4 + 7});
  EXPECT_EQ(engine->calls, (std::vector<std::string>{"forget 12", "forget all"}));

  // Busy is set on the engine's settings, which the next frame reads, so the same clicks now land
  // on inactive links.
  settings().busy = true;  // the links wait while a guarded job runs
  engine->calls.clear();
  frames.click({1060, 268});
  frames.click({840, 214 + 5 * 46 + 22 + 4 + 7});
  EXPECT_TRUE(engine->calls.empty());

  frames.app->password_text = "hunter2";
  frames.click({850, 214 + 5 * 46 + 22 + 28 + 7});  // SIGN OUT AND FORGET THIS PC stays active
  EXPECT_EQ(calls("forget this pc"), 1);
  EXPECT_EQ(frames.app->current_page, Page::Play);
  EXPECT_FALSE(inputs().section_open);
  EXPECT_EQ(frames.app->password_text, "");
}

// The preview data puts an app setup with a secret in the settings. The copy button's position is
// rebuilt from the layout: the key box starts 32 points right of the QR picture, is as wide as the
// grouped key plus 28, and the button stands 8 points further right. The clipboard must receive
// the key without the grouping spaces.
TEST_F(SectionPage, CopyPutsTheUngroupedKeyOnTheClipboard) {
  ASSERT_TRUE(two_factor_preview_data(engine->state, "two_factor_qr", now_unix_seconds()));
  const std::string key = std::get<pending_setup::App>(*settings().setup).secret;
  open_section();
  // The copy button stands 8 right of the key's box, which is as wide as the grouped key + 28.
  const float k = 252 + qr_place(37, 1).side(37) + 32;
  const float copy_width = width("COPIED");
  // The grouped key is laid out as the page does: mono at 15, wrapped to what is left of the
  // 1092-point edge after the button and padding.
  const float key_width = frames.measure([&] {
    return layout_text(current_fonts(), group_in_fours(key), 15, Family::Mono, 0, 0.5f, true,
                       1092 - k - copy_width - 36, 22)
        .size.x;
  });
  const float box_top = 170 + 17 + 6;
  // Emptied first, so the check below cannot pass on text left by an earlier test.
  ImGui::SetClipboardText("");
  frames.click({k + key_width + 28 + 8 + copy_width / 2, box_top + 22});
  EXPECT_EQ(std::string(ImGui::GetClipboardText()), key);
  EXPECT_EQ(key.find(' '), std::string::npos);
  ASSERT_TRUE(inputs().last_copy.has_value());
  EXPECT_EQ(inputs().last_copy->id, kCopyKeyId);
  // The click's frame asks for the next one at once: "COPIED" shows without waiting for the
  // pointer to move.
  EXPECT_EQ(frames.window.take_shortest_delay(), std::chrono::milliseconds(0));
  frames.frame();
  EXPECT_NE(frames.window.take_shortest_delay(), std::chrono::milliseconds(0));  // and nothing more
}

// The email setup sends only a six-digit first code. Five digits, by Enter or by click, send
// nothing. Enter with a modifier sends nothing even with six digits. Plain Enter then sends
// "enable 123456". CANCEL sits left of the primary button, whose width is at least 200, with a
// 24-point gap; pressing it sends "cancel setup" and empties the typed code.
TEST_F(SectionPage, TheSetupSendsOnlySixDigitsAndCancelDropsIt) {
  settings().setup = pending_setup::Email{"r\u2022\u2022\u2022@example.net"};
  open_section();
  inputs().first_code = "12345";
  frames.press_enter(false);
  frames.click(kPrimary);
  EXPECT_TRUE(engine->calls.empty());
  inputs().first_code = "123456";
  frames.press_enter(true);  // Enter with a modifier sends nothing
  EXPECT_TRUE(engine->calls.empty());
  frames.press_enter(false);
  EXPECT_EQ(engine->calls, std::vector<std::string>{"enable 123456"});
  engine->calls.clear();
  const float cancel = 1092 - frames.measure([] { return std::max(200.0f, button_width("TURN ON", {15, 4})); }) - 24;
  frames.click({cancel - 10, 632});
  EXPECT_EQ(engine->calls, std::vector<std::string>{"cancel setup"});
  EXPECT_EQ(inputs().first_code, "");
}

// With mail as the method, TURN OFF is the third button after CHANGE METHOD and NEW BACKUP CODES,
// each 8 points apart, below the three 40-point overview rows. Pressing it opens TurnOff for mail
// and asks the engine to clear the notice and mail a code. The code rule then holds as in setup,
// and the click sends the password and code together.
TEST_F(SectionPage, TurnOffByMailAsksForACodeAndSendsPasswordAndCode) {
  settings().status = two_factor_preview_status(TwoFactorMethod::Email, now_unix_seconds());
  open_section();
  const float x = 252 + width("CHANGE METHOD") + 8 + width("NEW BACKUP CODES") + 8 + 10;
  frames.click({x, 238 + 3 * 40 + 4 + 20});  // TURN OFF under the three rows
  EXPECT_EQ(inputs().settings_mode, SettingsMode::TurnOff);
  EXPECT_EQ(inputs().mode_method, TwoFactorMethod::Email);
  EXPECT_EQ(engine->calls, (std::vector<std::string>{"clear two-factor notice", "mail code"}));
  engine->calls.clear();

  inputs().settings_password = "pw";
  inputs().settings_code = "12345";
  frames.press_enter(false);
  EXPECT_TRUE(engine->calls.empty());
  inputs().settings_code = "123456";
  frames.click(kPrimary);
  EXPECT_EQ(engine->calls, std::vector<std::string>{"off pw 123456"});
}

// From "off", TURN ON opens the form and asks for focus on the password field. The next frame
// consumes that request. CONTINUE without a card sends nothing. Clicking the mail card chooses
// mail, and the next press sends "setup email pw".
TEST_F(SectionPage, TurnOnWaitsForACardAndSendsTheChosenMethod) {
  settings().status = TwoFactorStatus{.email_hint = "r\u2022\u2022\u2022@example.net"};
  open_section();
  frames.click(kPrimary);  // TURN ON
  ASSERT_EQ(inputs().settings_mode, SettingsMode::TurnOn);
  EXPECT_EQ(inputs().focus_request, kSettingsPasswordField);
  frames.frame();
  EXPECT_FALSE(inputs().focus_request.has_value());  // the password field took it
  inputs().settings_password = "pw";
  engine->calls.clear();
  frames.click(kPrimary);  // CONTINUE: no card yet
  EXPECT_TRUE(engine->calls.empty());
  frames.click({900, 200});  // the e-mail card
  EXPECT_EQ(inputs().chosen_method, TwoFactorMethod::Email);
  frames.click(kPrimary);
  EXPECT_EQ(engine->calls, std::vector<std::string>{"setup email pw"});
}

// When the service cannot switch two-factor sign-in on, no mode opens; the large button only
// leaves the section.
TEST_F(SectionPage, NoTurnOnWhileTheServiceCantSwitchItOn) {
  settings().status = TwoFactorStatus{.available = false};
  open_section();
  frames.click(kPrimary);  // the large button is BACK TO SETTINGS
  EXPECT_FALSE(inputs().settings_mode.has_value());
  EXPECT_FALSE(inputs().section_open);
}

// Signed out, the large button is SIGN IN. It closes the section and moves the app to the Play
// page, where the sign-in form is.
TEST_F(SectionPage, SignedOutTheSectionSendsThePlayerToSignIn) {
  engine->state.account.reset();
  open_section();
  frames.click(kPrimary);  // SIGN IN
  EXPECT_FALSE(inputs().section_open);
  EXPECT_EQ(frames.app->current_page, Page::Play);
}

// The boxes of the list bullets the last frame drew within [x, x + 8), from the top down: round
// dots, each a run of at least a dozen untextured vertices (a rectangle has four, or eight with
// its anti-aliased edge) inside a box a few pixels across.
std::vector<Rect> drawn_bullets(float x) {
  // Untextured shapes are drawn with the font atlas's white-pixel UV, so matching it separates
  // filled shapes from glyph quads.
  const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
  const auto in_column = [&](const ImDrawVert& v) {
    return v.uv.x == white.x && v.uv.y == white.y && v.pos.x >= x && v.pos.x < x + 8;
  };
  std::vector<Rect> boxes;
  const ImDrawData& data = *ImGui::GetDrawData();
  for (int l = 0; l < data.CmdListsCount; ++l) {
    const ImVector<ImDrawVert>& v = data.CmdLists[l]->VtxBuffer;
    // Walks each vertex buffer in runs of consecutive vertices that are white and start in the
    // column; the box grows to cover the run.
    for (int i = 0; i < v.Size;) {
      int end = i;
      Rect box{v[i].pos, v[i].pos};
      while (end < v.Size && in_column(v[end])) {
        box = {ImMin(box.min, v[end].pos), ImMax(box.max, v[end].pos)};
        ++end;
      }
      // Only runs of at least 12 vertices inside an 8 by 8 box count, which keeps rectangles (4 or
      // 8 vertices) and larger shapes out.
      if (end - i >= 12 && box.width() < 8 && box.height() < 8) {
        boxes.push_back(box);
      }
      // When vertex i itself does not match, end equals i; taking the larger of end and i + 1
      // always moves the walk forward.
      i = std::max(end, i + 1);
    }
  }
  // Sorted by top edge, so front() is the highest bullet, the first tip's.
  std::ranges::sort(boxes, {}, [](const Rect& r) { return r.min.y; });
  return boxes;
}

// The tips' bullets stand in the middle of their line, as the letters of the line do: the first
// one's centre is the centre of the first row's x-height.
TEST_F(SectionPage, TipBulletsSitOnTheMiddleOfTheirLine) {
  // Two pages with tips: "off", whose four tips start at 252, 238 with 18.2-point lines, and new
  // backup codes, whose three tips start at 684, 170 with 18.85-point lines.
  const struct {
    const char* name;
    std::function<void(TwoFactorSettings&)> page;
    ImVec2 first;  // where the first tip's line starts
    float line_height;
    std::size_t tips;
  } kCases[] = {
      {"two-factor sign-in off", [](TwoFactorSettings& s) { s.status = TwoFactorStatus{}; }, {252, 238}, 18.2f, 4},
      {"new backup codes",
       [](TwoFactorSettings& s) { s.codes_to_show = std::vector<std::string>(10, "abcd-efgh"); },
       {684, 170},
       18.85f,
       3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The page change is applied before open_section, so the frames it runs draw that page.
    c.page(settings());
    open_section();
    const std::vector<Rect> bullets = drawn_bullets(c.first.x);
    ASSERT_EQ(bullets.size(), c.tips);
    // Lays out a single "x" at the tips' size and line height. Its first quad's top and bottom,
    // offset from the line's top, give the x-height band the first bullet's centre must match
    // within one point.
    const Rect x_height = frames.measure([&] {
      const Galley x = layout_text(current_fonts(), "x", 13, Family::Regular, 0, 0, false, 0, c.line_height);
      return Rect{{c.first.x, c.first.y + x.quads.front().p0.y}, {c.first.x, c.first.y + x.quads.front().p1.y}};
    });
    EXPECT_NEAR(bullets.front().centre().y, x_height.centre().y, 1.0f);
  }
}

}  // namespace settings_section_test
}  // namespace vantor::ui
