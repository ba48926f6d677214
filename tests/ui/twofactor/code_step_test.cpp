/*
 * Tests for the two-factor code step. code_step_texts fills a MainView from the EngineState at a
 * fixed time, and backup_code_banner covers the notice after a backup-code sign-in.
 * sync_two_factor_inputs keeps a TwoFactorInputs in step with the engine's challenge and settings
 * state, including wiping code bytes. code_entry_widget's rewriting of typed text is driven
 * through a headless GUI, and the preview sample data is checked last. The sync tests call sync
 * again and again on one inputs object, so each step depends on what the previous call left
 * behind: the seen ticket, the tries count and the status-request flag.
 */
#include "ui/twofactor/code_step.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/wipe.h"
#include "imgui_internal.h"
#include "support/object_bytes.h"
#include "ui/headless_gui.h"
#include "ui/preview/two_factor_sample.h"
#include "ui/twofactor/code_step_panel.h"
#include "ui/twofactor/inputs.h"

namespace vantor::ui {
namespace code_step_test {

// resend_at and wait_until are set relative to this clock, so kNow + 24 reads 0:24 and kNow + 873
// reads 14:33.
constexpr std::int64_t kNow = 1'800'000'000;

// Puts a challenge on the state with a fixed login and a default ticket when none is given. busy
// marks a request in flight.
EngineState with_step(TwoFactorChallenge step, bool busy = false) {
  EngineState state;
  state.busy = busy;
  step.ticket = step.ticket.empty() ? "ticket-1" : step.ticket;
  step.login = "Rook";
  state.two_factor.code_step = std::move(step);
  return state;
}

// Seeds a link so every case can check that the code step removes it.
MainView texts_of(const EngineState& state) {
  MainView view;
  view.link = ViewAction{"APPEAL", request::OpenLink{"https://support.vantor.test/appeal"}};
  code_step_texts(view, state, kNow);
  return view;
}

TEST(CodeStepTexts, TableOfSteps) {
  const TwoFactorChallenge app{};
  const TwoFactorChallenge mail{
      .email_hint = "r\u2022\u2022\u2022@example.net", .resend_at = kNow + 24, .method = TwoFactorMethod::Email};
  TwoFactorChallenge wait = mail;
  // The {clock} placeholder in the error is filled with the time left until wait_until.
  wait.error = "Too many wrong codes. You can try again in {clock}.";
  wait.wait_until = kNow + 873;
  TwoFactorChallenge over = wait;
  // A wait_until in the past swaps the error for "You can try again now." and unlocks the step.
  over.wait_until = kNow - 1;
  TwoFactorChallenge no_wait = wait;
  // With wait_until at 0 the clock reads 0:00, and the hint takes the Danger tone while the step
  // stays unlocked.
  no_wait.wait_until = 0;
  TwoFactorChallenge backup = app;
  backup.backup_mode = true;
  TwoFactorChallenge mail_backup = mail;
  mail_backup.backup_mode = true;
  TwoFactorChallenge held = mail;
  held.mail = MailOutcome::Held;
  // Held mail with resend_at equal to now gives a plain, enabled resend label with no countdown.
  held.resend_at = kNow;
  TwoFactorChallenge noticed = app;
  // A notice replaces the usual hint and takes the Ok tone.
  noticed.notice = "A new code is on its way.";

  const struct {
    const char* name;
    EngineState state;
    const char* eyebrow;
    Tone eyebrow_tone;
    const char* line;
    const char* hint;
    Tone tone;
    std::optional<std::string> resend;
    bool resend_link;
    const char* switch_label;
    const char* primary;
    bool confirm_acts;
    bool locked;
  } kCases[] = {
      {"app", with_step(app), "TWO-FACTOR SIGN-IN", Tone::Accent, "Enter the code from your authenticator app.",
       "The 6 digits the app shows right now.", Tone::Muted, std::nullopt, false, "Use a backup code", "CONFIRM", true,
       false},
      {"mail", with_step(mail), "TWO-FACTOR SIGN-IN", Tone::Accent,
       "We sent a code to r\u2022\u2022\u2022@example.net.",
       "The 6 digits from the newest mail. They work for 10 minutes.", Tone::Muted, "Send again in 0:24", false,
       "Use a backup code", "CONFIRM", true, false},
      {"held", with_step(held), "TWO-FACTOR SIGN-IN", Tone::Accent,
       "We couldn\u2019t send another code yet. Use a backup code, or wait and press Send again.",
       "A code we mailed you earlier still works for its 10 minutes.", Tone::Muted, "Send again", true,
       "Use a backup code", "CONFIRM", true, false},
      {"lock-out", with_step(wait), "TOO MANY TRIES", Tone::Warn, "We sent a code to r\u2022\u2022\u2022@example.net.",
       "Too many wrong codes. You can try again in 14:33.", Tone::Warn, "Send again in 0:24", false,
       "Use a backup code", "CONFIRM", false, true},
      {"lock-out over", with_step(over), "TWO-FACTOR SIGN-IN", Tone::Accent,
       "We sent a code to r\u2022\u2022\u2022@example.net.", "You can try again now.", Tone::Muted,
       "Send again in 0:24", false, "Use a backup code", "CONFIRM", true, false},
      {"error without wait", with_step(no_wait), "TWO-FACTOR SIGN-IN", Tone::Accent,
       "We sent a code to r\u2022\u2022\u2022@example.net.", "Too many wrong codes. You can try again in 0:00.",
       Tone::Danger, "Send again in 0:24", false, "Use a backup code", "CONFIRM", true, false},
      {"backup", with_step(backup), "TWO-FACTOR SIGN-IN", Tone::Accent,
       "Enter one of the backup codes you saved. Each one works once.",
       "It looks like xxxx-xxxx. Capitals and the dash don\u2019t matter.", Tone::Muted, std::nullopt, false,
       "Use a code from the app", "CONFIRM", true, false},
      {"mail backup", with_step(mail_backup), "TWO-FACTOR SIGN-IN", Tone::Accent,
       "Enter one of the backup codes you saved. Each one works once.",
       "It looks like xxxx-xxxx. Capitals and the dash don\u2019t matter.", Tone::Muted, std::nullopt, false,
       "Use the code from the mail", "CONFIRM", true, false},
      {"notice", with_step(noticed), "TWO-FACTOR SIGN-IN", Tone::Accent, "Enter the code from your authenticator app.",
       "A new code is on its way.", Tone::Ok, std::nullopt, false, "Use a backup code", "CONFIRM", true, false},
      {"busy", with_step(app, true), "TWO-FACTOR SIGN-IN", Tone::Accent, "Enter the code from your authenticator app.",
       "The 6 digits the app shows right now.", Tone::Muted, std::nullopt, false, "Use a backup code", "CHECKING\u2026",
       false, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const MainView view = texts_of(c.state);
    EXPECT_EQ(view.eyebrow, c.eyebrow);
    EXPECT_EQ(view.eyebrow_tone, c.eyebrow_tone);
    EXPECT_EQ(view.line, c.line);
    // The detail line is always built from the login that with_step sets.
    EXPECT_EQ(view.detail, "Signing in as Rook");
    EXPECT_FALSE(view.link.has_value());
    const auto* panel = std::get_if<panel::CodeStep>(&view.panel);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->hint, c.hint);
    EXPECT_EQ(panel->hint_tone, c.tone);
    EXPECT_EQ(panel->resend_label, c.resend);
    EXPECT_EQ(panel->resend_enabled, c.resend_link);
    EXPECT_EQ(panel->switch_label, c.switch_label);
    EXPECT_EQ(panel->locked, c.locked);
    EXPECT_EQ(view.primary.label, c.primary);
    // The primary button carries an action only when confirming is allowed, which is neither busy
    // nor locked. Otherwise it is drawn disabled.
    EXPECT_EQ(view.primary.action.has_value(), c.confirm_acts);
    EXPECT_EQ(view.primary.look, c.confirm_acts ? ViewButton::kPrimary : ViewButton::kDisabled);
    ASSERT_EQ(view.buttons.size(), 1U);
    EXPECT_EQ(view.buttons[0].label, "BACK");
    EXPECT_EQ(view.buttons[0].action, Request(UiAction::code_step(CodeStepCommand::Back)));
  }
}

// Without a code step the view is left exactly as it was.
TEST(CodeStepTexts, NothingWithoutAStep) {
  MainView view;
  view.heading = "Sign in";
  code_step_texts(view, EngineState{}, kNow);
  EXPECT_EQ(view.heading, "Sign in");
}

// A banner needs both a count and a signed-in account. In these rows, counts up to 3 warn and 5 is
// only info. Every banner links to the two-factor settings.
TEST(BackupCodeBanner, ByCodesLeft) {
  const struct {
    std::optional<std::uint32_t> left;
    bool signed_in;
    std::optional<std::string> text;
    std::uint8_t level;
  } kCases[] = {
      {0, true, "You signed in with your last backup code. Make new ones now.", ViewBanner::kWarn},
      {1, true, "You signed in with a backup code. 1 is left.", ViewBanner::kWarn},
      {3, true, "You signed in with a backup code. 3 are left.", ViewBanner::kWarn},
      {5, true, "You signed in with a backup code. 5 are left.", ViewBanner::kInfo},
      {5, false, std::nullopt, 0},
      {std::nullopt, true, std::nullopt, 0},
  };
  for (const auto& c : kCases) {
    EngineState state;
    state.two_factor.backup_sign_in_left = c.left;
    if (c.signed_in) state.account = User{.id = 7, .name = "Rook"};
    const auto banner = backup_code_banner(state);
    ASSERT_EQ(banner.has_value(), c.text.has_value());
    if (!banner) continue;
    EXPECT_EQ(banner->text, *c.text);
    EXPECT_EQ(banner->level, c.level);
    EXPECT_EQ(banner->button, "TWO-FACTOR SETTINGS");
    EXPECT_EQ(banner->action, Request(request::OpenTwoFactorSettings{}));
  }
}

// A code field that is emptied is wiped: no code typed stays in the window's bytes once a new
// step begins, a code is refused or the step ends, nor the settings page's codes once its form
// closes. Codes this short live inside the inputs themselves, where the test can see them.
TEST(SyncTwoFactorInputs, EmptiedCodesLeaveNothingBehind) {
  EngineState state = with_step(TwoFactorChallenge{.ticket = "t1"});
  state.account = User{.id = 7};
  TwoFactorInputs inputs;
  // Searches the raw bytes of the inputs object for the code's last five digits. A hit means part
  // of a typed code is still in memory.
  const auto left = [&] { return vantor::test::object_bytes(inputs).find("82913") != std::string::npos; };
  // The premise: a field emptied plainly keeps all of the code but its first digit.
  inputs.typed_code = "482913";
  inputs.typed_code.clear();
  // If the string stopped leaving those bytes behind, the cases below would prove nothing, so the
  // premise must hold first.
  ASSERT_TRUE(left());
  // Removes the premise's leftovers, so any later hit can only come from the case under test.
  wipe_text(inputs.typed_code);

  const struct {
    const char* name;
    std::function<void()> act;
  } cases[] = {
      {"a new step",
       [&] {
         // The inputs have not yet seen ticket t1, so this sync treats it as a new step.
         inputs.typed_code = "482913";
         (void)sync_two_factor_inputs(inputs, state, Page::Play, true);
       }},
      {"a refused code",
       [&] {
         inputs.typed_code = "482913";
         // A changed tries_left counts as a refused code.
         state.two_factor.code_step->tries_left = 3;
         (void)sync_two_factor_inputs(inputs, state, Page::Play, true);
       }},
      {"the step's end",
       [&] {
         inputs.typed_code = "482913";
         state.two_factor.code_step.reset();
         (void)sync_two_factor_inputs(inputs, state, Page::Play, true);
       }},
      {"the settings form's end",
       [&] {
         inputs.settings_code = "482913";
         inputs.first_code = "482913";
         reset_settings_inputs(inputs);
       }},
  };
  // Cases run in order on the same inputs and state, so each one builds on the ticket and step the
  // previous one left.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.act();
    EXPECT_FALSE(left());
  }
}

TEST(SyncTwoFactorInputs, TicketTriesAndSettingsResets) {
  TwoFactorInputs inputs;
  EngineState state = with_step(TwoFactorChallenge{.ticket = "t1"});
  state.account = User{.id = 7};

  // A new ticket empties the field and the tick and asks for the focus.
  inputs.typed_code = "123";
  inputs.trust_device = true;
  (void)sync_two_factor_inputs(inputs, state, Page::Play, true);
  // Remembering the ticket is what lets the next sync tell that it is the same step.
  EXPECT_EQ(inputs.seen_ticket, "t1");
  EXPECT_EQ(inputs.typed_code, "");
  EXPECT_FALSE(inputs.trust_device);
  EXPECT_EQ(inputs.focus_request, kCodeStepField);

  // The same ticket keeps what is typed.
  inputs.focus_request.reset();
  inputs.typed_code = "1234";
  inputs.trust_device = true;
  (void)sync_two_factor_inputs(inputs, state, Page::Play, true);
  EXPECT_EQ(inputs.typed_code, "1234");
  EXPECT_FALSE(inputs.focus_request.has_value());

  // A wrong code (tries left changed) empties the field but keeps the tick.
  state.two_factor.code_step->tries_left = 3;
  (void)sync_two_factor_inputs(inputs, state, Page::Play, true);
  EXPECT_EQ(inputs.typed_code, "");
  // The trust-device tick survives a refused code and is cleared only for a new ticket or the
  // step's end.
  EXPECT_TRUE(inputs.trust_device);
  EXPECT_EQ(inputs.focus_request, kCodeStepField);

  // The step ends: everything of it goes, and the sign-in form takes the focus again.
  state.two_factor.code_step.reset();
  inputs.typed_code = "99";
  // screen_focus_again tells the caller to give the sign-in form the focus back.
  EXPECT_TRUE(sync_two_factor_inputs(inputs, state, Page::Play, true).screen_focus_again);
  EXPECT_EQ(inputs.seen_ticket, "");
  EXPECT_EQ(inputs.typed_code, "");
  EXPECT_FALSE(inputs.trust_device);

  // Entering the settings page reads the status once.
  EXPECT_TRUE(sync_two_factor_inputs(inputs, state, Page::Settings, true).start_status_read);
  // status_requested stays set after the first read, so a second sync on the settings page starts
  // none.
  EXPECT_FALSE(sync_two_factor_inputs(inputs, state, Page::Settings, true).start_status_read);
  EXPECT_TRUE(inputs.status_requested);

  // A new generation closes the form.
  inputs.section_open = true;
  inputs.settings_mode = SettingsMode::TurnOff;
  inputs.settings_password = "secret";
  // A bumped settings generation closes the open form and wipes its password.
  state.two_factor.settings.generation = 1;
  (void)sync_two_factor_inputs(inputs, state, Page::Settings, true);
  EXPECT_FALSE(inputs.settings_mode.has_value());
  EXPECT_EQ(inputs.settings_password, "");

  // The method changed since the form opened.
  inputs.settings_mode = SettingsMode::NewBackupCodes;
  // mode_method records the method in force when the form opened. The status now reports Email, so
  // the form closes.
  inputs.mode_method = TwoFactorMethod::App;
  state.two_factor.settings.status = TwoFactorStatus{.method = TwoFactorMethod::Email};
  (void)sync_two_factor_inputs(inputs, state, Page::Settings, true);
  EXPECT_FALSE(inputs.settings_mode.has_value());

  // A setup arrived: the password and code go, the first-code field takes the focus.
  inputs.settings_password = "secret";
  inputs.settings_code = "12";
  state.two_factor.settings.setup = pending_setup::Email{"a@b"};
  (void)sync_two_factor_inputs(inputs, state, Page::Settings, true);
  EXPECT_EQ(inputs.settings_password, "");
  EXPECT_EQ(inputs.settings_code, "");
  EXPECT_EQ(inputs.focus_request, kFirstCodeField);

  // Leaving the page closes the section; signing out clears the status request.
  inputs.first_code = "123456";
  (void)sync_two_factor_inputs(inputs, state, Page::Play, true);
  // Leaving the settings page closes the section and empties the first-code field.
  EXPECT_FALSE(inputs.section_open);
  EXPECT_EQ(inputs.first_code, "");
  state.account.reset();
  (void)sync_two_factor_inputs(inputs, state, Page::Play, true);
  // Without an account the status-request flag is cleared, so a later settings visit reads the
  // status again.
  EXPECT_FALSE(inputs.status_requested);
}

TEST(SyncTwoFactorInputs, PreviewChangesNothing) {
  TwoFactorInputs inputs;
  inputs.typed_code = "1234";
  const EngineState state = with_step(TwoFactorChallenge{.ticket = "t1"});
  // The final false argument leaves the inputs untouched and starts no status read, even on the
  // settings page with a new ticket.
  const SyncResult result = sync_two_factor_inputs(inputs, state, Page::Settings, false);
  EXPECT_FALSE(result.start_status_read);
  EXPECT_EQ(inputs.typed_code, "1234");
  EXPECT_EQ(inputs.seen_ticket, "");
}

// A fixture that drives the code entry through a headless GUI. text is the field's buffer, shared
// across frames.
class CodeEntryTest : public ::testing::Test {
 protected:
  testing::HeadlessGui gui;
  std::string text;

  void type_into(const CodeEntry& entry, const std::string& typed) {
    const Rect rect = Rect::from_size(252, 300, 250, 52);
    auto draw = [&] { (void)code_entry_widget(rect, text, entry); };
    // Focus is requested before drawing. The frames before typing let the field become active, and
    // the frames after let the typed input be applied and the text rewritten.
    request_text_focus(entry.id);
    gui.frame(draw);
    gui.frame(draw);
    gui.type(typed);
    gui.frame(draw);
    gui.frame(draw);
  }
  // Where the edit's cursor stands, in characters (the codes are ASCII: one byte each).
  int cursor(std::string_view id) const {
    const std::optional<std::size_t> at = caret_offset(text_field_id(id));
    // Returns -1 when the field has no edit state to report a caret from.
    return at ? static_cast<int>(*at) : -1;
  }
};

// Outside backup mode only digits are kept, at most six. Backup mode lower-cases and puts a dash
// after four characters. allow_backup switches to the backup form once a letter is typed.
TEST_F(CodeEntryTest, NormalisesWithTheCursorAtTheEnd) {
  const struct {
    const char* name;
    bool backup;
    bool allow_backup;
    const char* typed;
    const char* shown;
  } kCases[] = {
      {"digits with a space and a dash", false, false, "12 3-456", "123456"},
      {"a seventh digit", false, false, "1234567", "123456"},
      {"letters outside backup mode", false, false, "1a2b3c", "123"},
      {"backup code in capitals", true, false, "ABCD1234", "abcd-1234"},
      {"a letter where a backup code may be typed", false, true, "ab12cd34", "ab12-cd34"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    text.clear();
    const CodeEntry entry{.id = "twofactor-code", .hint = "", .backup = c.backup, .allow_backup = c.allow_backup};
    type_into(entry, c.typed);
    EXPECT_EQ(text, c.shown);
    EXPECT_EQ(cursor(entry.id), static_cast<int>(std::string_view(c.shown).size()));
    // Clears the active item so the next case's focus request starts from no active field.
    ImGui::ClearActiveID();
  }
}

// In preview the widget leaves the typed text unchanged, spaces and letters included.
TEST_F(CodeEntryTest, ThePreviewKeepsWhatIsTyped) {
  type_into(CodeEntry{.id = "twofactor-code", .hint = "", .preview = true}, "12 ab");
  EXPECT_EQ(text, "12 ab");
}

// Each listed name fills the state. An unknown name returns false and leaves the two-factor state
// at its default, and applying it changes neither the page nor the section.
TEST(TwoFactorPreview, FifteenVariantsAndNoOther) {
  const char* kNames[] = {"two_factor_app",  "two_factor_email",  "two_factor_held",       "two_factor_wrong",
                          "two_factor_wait", "two_factor_backup", "two_factor_signed_out", "two_factor_entry",
                          "two_factor_off",  "two_factor_on",     "two_factor_choose",     "two_factor_qr",
                          "two_factor_mail", "two_factor_codes",  "two_factor_turn_off"};
  for (const char* name : kNames) {
    EngineState state;
    EXPECT_TRUE(two_factor_preview_data(state, name, kNow)) << name;
  }
  EngineState state;
  EXPECT_FALSE(two_factor_preview_data(state, "ban", kNow));
  EXPECT_EQ(state.two_factor, TwoFactorState{});
  TwoFactorInputs inputs;
  Page page = Page::Play;
  apply_two_factor_preview(inputs, page, "ban", "pw");
  EXPECT_EQ(page, Page::Play);
  EXPECT_FALSE(inputs.section_open);
}

// The first of three sample trusted devices is the one flagged as this device, named the way the
// code step names it.
TEST(TwoFactorPreview, ThisPcIsNamedAsTheCodeStepNamesIt) {
  const TwoFactorStatus status = two_factor_preview_status(TwoFactorMethod::App, kNow);
  ASSERT_EQ(status.trusted_devices.size(), 3U);
  EXPECT_EQ(status.trusted_devices[0].name, "Vantor launcher on Linux");
  EXPECT_TRUE(status.trusted_devices[0].this_device);
}

TEST(TwoFactorPreview, WaitShowsTheLockOutAndQrHasItsPicture) {
  EngineState state;
  ASSERT_TRUE(two_factor_preview_data(state, "two_factor_wait", kNow));
  const MainView view = texts_of(state);
  // The wait sample reproduces the same lock-out hint as the table's lock-out case.
  EXPECT_EQ(std::get<panel::CodeStep>(view.panel).hint, "Too many wrong codes. You can try again in 14:33.");

  EngineState qr;
  ASSERT_TRUE(two_factor_preview_data(qr, "two_factor_qr", kNow));
  const auto& app = std::get<pending_setup::App>(*qr.two_factor.settings.setup);
  ASSERT_TRUE(app.qr.has_value());
  // The QR sample carries a picture of size 37 and a 32-character secret.
  EXPECT_EQ(app.qr->size, 37U);
  EXPECT_EQ(app.secret.size(), 32U);
}

}  // namespace code_step_test
}  // namespace vantor::ui
