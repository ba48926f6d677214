/*
 * Checks the keyboard rules as pure functions over frame facts, then their toolkit side on a
 * headless context. focus_on_screen_change keeps the last screen in a caller-owned byte and asks
 * for focus only on a change. enter_rule turns Enter on the sign-in screen into the primary action
 * or a move to the password field. escape_rule walks a fixed priority list, calling the voice and
 * tournament callbacks only when reached, and focused_widget reports the focused text field by its
 * id.
 */
#include "ui/app/keyboard.h"

#include <gtest/gtest.h>

#include <string>

#include "ui/headless_gui.h"
#include "ui/kit/widgets.h"

namespace vantor::ui {
namespace keyboard_test {

TEST(FocusOnScreenChange, FocusesTheRightFieldOnlyWhenTheScreenChanges) {
  struct Step {
    const char* name;
    Screen screen;
    bool login_empty;
    bool preview;
    std::optional<std::string_view> target;
  };
  // One window's frames, in order: the rule remembers the last screen between them.
  const Step steps[] = {
      {"opens on sign-in with a remembered name", Screen::SignIn, false, false, kPasswordField},
      {"staying never steals the focus back", Screen::SignIn, false, false, std::nullopt},
      {"another screen asks for nothing", Screen::Ready, true, false, std::nullopt},
      {"coming back without a name", Screen::SignIn, true, false, kLoginField},
      {"same screen, name typed meanwhile", Screen::SignIn, false, false, std::nullopt},
      {"leaving again", Screen::Starting, true, false, std::nullopt},
      {"the preview never asks", Screen::SignIn, true, true, std::nullopt},
  };
  // Starts at kNoScreen so the first frame counts as a change; every call writes the current
  // screen back, previews included.
  std::uint8_t last = kNoScreen;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    EXPECT_EQ(focus_on_screen_change(last, step.screen, step.login_empty, step.preview), step.target);
    EXPECT_EQ(last, static_cast<std::uint8_t>(step.screen));
  }
  // The code step's end puts the last screen back to none: the sign-in form focuses again.
  last = kNoScreen;
  EXPECT_EQ(focus_on_screen_change(last, Screen::SignIn, false, false), kPasswordField);
}

TEST(EnterRule, PressesThePrimaryButtonOnlyOnThePlainSignInScreen) {
  // Base: Enter pressed on the sign-in screen in a non-empty password field, with sign-in as the
  // primary action; each case changes one fact.
  const EnterFacts base{
      .pressed = true,
      .screen = Screen::SignIn,
      .focused = FocusedWidget::Password,
      .password_empty = false,
      .primary = UiAction::SignIn,
  };
  struct Case {
    const char* name;
    EnterFacts facts;
    EnterOutcome expected;
  };
  const EnterOutcome sign_in{.action = UiAction::SignIn};
  const EnterOutcome nothing{};
  auto with = [&](auto change) {
    EnterFacts f = base;
    change(f);
    return f;
  };
  // Enter in the login field with an empty password moves the focus instead of submitting. In the
  // other accepted fields, or with nothing focused, it triggers whatever primary holds, so a reset
  // primary does nothing. Any dialog, other page, open editor, modifier or other focused widget
  // blocks it.
  const Case cases[] = {
      {"in the password field", base, sign_in},
      {"no widget focused", with([](EnterFacts& f) { f.focused = FocusedWidget::None; }), sign_in},
      {"in the code field",
       with([](EnterFacts& f) {
         f.focused = FocusedWidget::Code;
         f.primary = UiAction::code_step(CodeStepCommand::Submit);
       }),
       {.action = UiAction::code_step(CodeStepCommand::Submit)}},
      {"name field, empty password: to the password field",
       with([](EnterFacts& f) {
         f.focused = FocusedWidget::Login;
         f.password_empty = true;
       }),
       {.focus_password = true}},
      {"name field with a password typed", with([](EnterFacts& f) { f.focused = FocusedWidget::Login; }), sign_in},
      {"password field, empty password still presses", with([](EnterFacts& f) { f.password_empty = true; }), sign_in},
      {"not pressed", with([](EnterFacts& f) { f.pressed = false; }), nothing},
      {"with a modifier", with([](EnterFacts& f) { f.modifier_held = true; }), nothing},
      {"a dialog is open", with([](EnterFacts& f) { f.modal = true; }), nothing},
      {"on the settings page", with([](EnterFacts& f) { f.page = Page::Settings; }), nothing},
      {"on the patch notes page", with([](EnterFacts& f) { f.page = Page::PatchNotes; }), nothing},
      {"path editor open", with([](EnterFacts& f) { f.path_editor_open = true; }), nothing},
      {"another screen", with([](EnterFacts& f) { f.screen = Screen::Ready; }), nothing},
      {"another widget focused", with([](EnterFacts& f) { f.focused = FocusedWidget::Other; }), nothing},
      {"primary button disabled", with([](EnterFacts& f) { f.primary.reset(); }), nothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(enter_rule(c.facts), c.expected);
  }
}

TEST(EscapeRule, DoesTheFirstThingThatAppliesAndNothingElse) {
  struct Case {
    const char* name;
    EscapeFacts facts;
    bool voice_clears;
    bool tournaments_take;
    EscapeStep expected;
    int voice_calls;
    int tournament_calls;
  };
  // Order traced by the cases: an asking uninstall, then any shown uninstall, the close dialog,
  // the forget question, the folder note and the path editor. After that the voice page asks its
  // callback first. The tournament callback is consulted on every page unless voice cleared, and
  // the fallback is leaving a non-play page, dropping focus, or nothing.
  const Case cases[] = {
      {"not pressed", {.uninstall_shown = true, .uninstall_asking = true}, true, true, EscapeStep::None, 0, 0},
      {"uninstall question over the close dialog",
       {.pressed = true, .uninstall_shown = true, .uninstall_asking = true, .close_dialog_open = true},
       true,
       true,
       EscapeStep::CloseUninstallQuestion,
       0,
       0},
      {"running or finished uninstall swallows it",
       {.pressed = true, .uninstall_shown = true, .close_dialog_open = true, .page = Page::Settings},
       true,
       true,
       EscapeStep::KeepUninstall,
       0,
       0},
      {"close dialog before the path editor",
       {.pressed = true, .close_dialog_open = true, .path_editor_open = true},
       true,
       true,
       EscapeStep::CloseCloseDialog,
       0,
       0},
      {"the forget question before the path editor",
       {.pressed = true, .forget_question_open = true, .path_editor_open = true},
       true,
       true,
       EscapeStep::CloseForgetQuestion,
       0,
       0},
      {"the note that OPEN showed nothing before the path editor",
       {.pressed = true, .folder_note_open = true, .path_editor_open = true, .page = Page::Settings},
       true,
       true,
       EscapeStep::CloseFolderNote,
       0,
       0},
      {"path editor before leaving the page",
       {.pressed = true, .path_editor_open = true, .page = Page::Settings},
       true,
       true,
       EscapeStep::ClosePathEditor,
       0,
       0},
      {"voice page clears its own state",
       {.pressed = true, .page = Page::TeamVoice},
       true,
       true,
       EscapeStep::VoicePage,
       1,
       0},
      {"voice page with nothing to clear is left",
       {.pressed = true, .page = Page::TeamVoice},
       false,
       false,
       EscapeStep::LeavePage,
       1,
       1},
      {"tournaments take the press",
       {.pressed = true, .page = Page::Tournaments},
       true,
       true,
       EscapeStep::Tournaments,
       0,
       1},
      {"settings page returns to play",
       {.pressed = true, .page = Page::Settings, .widget_focused = true},
       false,
       false,
       EscapeStep::LeavePage,
       0,
       1},
      {"play page drops the cursor",
       {.pressed = true, .widget_focused = true},
       false,
       false,
       EscapeStep::DropFocus,
       0,
       1},
      {"play page with nothing focused", {.pressed = true}, false, false, EscapeStep::None, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int voice_calls = 0;
    int tournament_calls = 0;
    // Counters show each callback is called only when its step is reached, and at most once.
    const EscapeStep step = escape_rule(
        c.facts,
        [&] {
          ++voice_calls;
          return c.voice_clears;
        },
        [&] {
          ++tournament_calls;
          return c.tournaments_take;
        });
    EXPECT_EQ(step, c.expected);
    EXPECT_EQ(voice_calls, c.voice_calls);
    EXPECT_EQ(tournament_calls, c.tournament_calls);
  }
  // Empty callbacks count as not taking the press, so the voice page is simply left.
  EXPECT_EQ(escape_rule({.pressed = true, .page = Page::TeamVoice}, {}, {}), EscapeStep::LeavePage);
}

TEST(KeyboardInput, EnterCountsRepeatsButNotReleasesAndAnyModifierBlocks) {
  FrameInput input;
  // A released Enter doesn't count but a repeat does; any pressed event for the key in the frame's
  // list is enough.
  input.keys = {{.key = Key::Enter, .pressed = false}, {.key = Key::Escape, .pressed = true}};
  EXPECT_FALSE(key_pressed(input, Key::Enter));
  EXPECT_TRUE(key_pressed(input, Key::Escape));
  input.keys.push_back({.key = Key::Enter, .pressed = true, .repeat = true});
  EXPECT_TRUE(key_pressed(input, Key::Enter));

  // Each of the four modifiers alone is enough to block.
  EXPECT_FALSE(any_modifier({}));
  EXPECT_TRUE(any_modifier({.alt = true}));
  EXPECT_TRUE(any_modifier({.ctrl = true}));
  EXPECT_TRUE(any_modifier({.shift = true}));
  EXPECT_TRUE(any_modifier({.command = true}));
}

// The toolkit side on a real context: the rules see which field is typed in, and Escape's
// last step takes the cursor away.
TEST(KeyboardFocus, FocusedFieldIsKnownByItsIdAndCanBeDropped) {
  testing::HeadlessGui gui;
  std::string login = "rook";
  std::string password;
  std::string other;
  // Three fields drawn every frame: two under the ids the rules know, and a third whose id maps to
  // Other.
  auto fields = [&] {
    text_field(Rect::from_size(40, 40, 300, 40), kLoginField, login, false, 14, 12, std::nullopt, "", 100);
    text_field(Rect::from_size(40, 100, 300, 40), kPasswordField, password, true, 14, 12, std::nullopt, "", 100);
    text_field(Rect::from_size(40, 160, 300, 40), "bug-title", other, false, 14, 12, std::nullopt, "", 100);
  };
  gui.frame(fields);
  EXPECT_EQ(focused_widget(), FocusedWidget::None);

  const std::pair<std::string_view, FocusedWidget> targets[] = {
      {kPasswordField, FocusedWidget::Password},
      {kLoginField, FocusedWidget::Login},
      {"bug-title", FocusedWidget::Other},
  };
  for (const auto& [id, expected] : targets) {
    SCOPED_TRACE(std::string(id));
    request_text_focus(id);
    gui.frame(fields);
    gui.frame(fields);
    EXPECT_EQ(focused_widget(), expected);
  }
  // Dropping the focus, Escape's last step, leaves no field focused after the next frame.
  drop_keyboard_focus();
  gui.frame(fields);
  EXPECT_EQ(focused_widget(), FocusedWidget::None);
}

}  // namespace keyboard_test
}  // namespace vantor::ui
