/*
 * Checks the operations that edit the two-factor sign-in step and the settings state. These switch
 * to backup-code entry, record a wrong code, clear notices, cancel or reset a setup, and remember
 * the last app code. Each test builds a state with designated initializers, applies one operation
 * and compares the whole record. That way any field an operation should leave alone is checked
 * too.
 */
#include "core/twofactor/state.h"

#include <gtest/gtest.h>

namespace vantor {
namespace state_test {

// Wraps a challenge as the current code step, the part set_backup_code_mode edits.
TwoFactorState with_step(TwoFactorChallenge step) {
  return TwoFactorState{.code_step = std::move(step)};
}

TEST(TwoFactorStateOps, BackupCodeMode) {
  struct Case {
    const char* name;
    TwoFactorChallenge step;
    bool on;
    TwoFactorChallenge after;
  };
  // A change of mode clears error and notice, except that a running lock-out with wait_until set
  // keeps its error line. Setting the mode already in place changes nothing.
  const Case cases[] = {
      {"switching clears both lines",
       {.error = "Wrong code.", .notice = "A new code is on its way."},
       true,
       {.backup_mode = true}},
      {"the same value changes nothing",
       {.error = "Wrong code.", .notice = "n", .backup_mode = true},
       true,
       {.error = "Wrong code.", .notice = "n", .backup_mode = true}},
      {"a lock-out keeps its line",
       {.error = "Too many tries. {clock}", .notice = "n", .wait_until = 99},
       true,
       {.error = "Too many tries. {clock}", .wait_until = 99, .backup_mode = true}},
      {"and back", {.error = "e", .backup_mode = true}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoFactorState state = with_step(c.step);
    set_backup_code_mode(state, c.on);
    EXPECT_EQ(*state.code_step, c.after);
  }
  // With no code step the call leaves the whole state at its defaults.
  TwoFactorState none;
  set_backup_code_mode(none, true);
  EXPECT_EQ(none, TwoFactorState{});
}

TEST(TwoFactorStateOps, WrongCode) {
  TwoFactorChallenge step{.error = "old"};
  // tries_left 1 gives the singular wording and 4 the plural; 0 or none clears tries_left and
  // leaves the plain Wrong code line.
  note_wrong_code(step, 1);
  EXPECT_EQ(step.tries_left, 1u);
  EXPECT_EQ(step.error, "Wrong code. 1 try left.");
  note_wrong_code(step, 4);
  EXPECT_EQ(step.error, "Wrong code. 4 tries left.");
  note_wrong_code(step, 0);
  EXPECT_EQ(step.tries_left, std::nullopt);
  EXPECT_EQ(step.error, "Wrong code.");
  note_wrong_code(step, std::nullopt);
  EXPECT_EQ(step.error, "Wrong code.");
}

TEST(TwoFactorStateOps, SettingsNoticeSetupAndReset) {
  constexpr std::int64_t kNow = 1000;
  // A wait still running keeps its line and the wait; the notice goes.
  TwoFactorSettings waiting{.error = "Too many tries. You can try again in {clock}.",
                            .notice = "n",
                            .wait_until = kNow + 1,
                            .mail = MailOutcome::Failed};
  // wait_until kNow + 1 is still ahead, so the lock-out line and its time stay, and the mail
  // outcome goes back to Sent.
  clear_two_factor_notice(waiting, kNow);
  EXPECT_EQ(waiting.error, "Too many tries. You can try again in {clock}.");
  EXPECT_EQ(waiting.wait_until, kNow + 1);
  EXPECT_TRUE(waiting.notice.empty());
  EXPECT_EQ(waiting.mail, MailOutcome::Sent);
  // Once it is over, the line goes too; a setup keeps its mail outcome.
  TwoFactorSettings over{.error = "e", .setup = pending_setup::Email{}, .wait_until = kNow, .mail = MailOutcome::Held};
  // wait_until equal to now counts as over, so error and wait clear, while the pending setup keeps
  // its Held outcome.
  clear_two_factor_notice(over, kNow);
  EXPECT_TRUE(over.error.empty());
  EXPECT_EQ(over.wait_until, 0);
  EXPECT_EQ(over.mail, MailOutcome::Held);

  TwoFactorSettings busy{.setup = pending_setup::App{.secret = "ABCDEFGHIJKLMNOP"}, .busy = true};
  // A setup with a call in flight is not cancelled; once busy is false, cancel returns every field
  // to its default.
  cancel_two_factor_setup(busy);
  EXPECT_TRUE(busy.setup);
  busy.busy = false;
  busy.error = "e";
  busy.mail_again_at = 5;
  cancel_two_factor_setup(busy);
  EXPECT_EQ(busy, TwoFactorSettings{});

  TwoFactorSettings known{.notice = "kept",
                          .status = TwoFactorStatus{.method = TwoFactorMethod::Email},
                          .setup = pending_setup::Email{.email_hint = "p***@x.test"},
                          .mail_again_at = 50,
                          .generation = 3,
                          .mail = MailOutcome::Failed};
  // A reset clears status, setup, mail timer and outcome but keeps the notice and bumps generation
  // from 3 to 4.
  reset_two_factor_settings(known);
  EXPECT_EQ(known, (TwoFactorSettings{.notice = "kept", .generation = 4}));
}

TEST(TwoFactorStateOps, RememberAppCode) {
  struct Case {
    const char* name;
    TwoFactorMethod method;
    const char* code;
    std::optional<std::string> kept;
  };
  // Only an app code that compacts to six digits is kept. An email code, a code with letters, a
  // dashed eight-digit backup code and a five-digit code all leave the old value and time.
  const Case cases[] = {
      {"six digits", TwoFactorMethod::App, "123 456", "123456"},
      {"an e-mail code", TwoFactorMethod::Email, "123456", std::nullopt},
      {"a backup code", TwoFactorMethod::App, "abcd-efgh", std::nullopt},
      {"a backup code of digits", TwoFactorMethod::App, "1234-5678", std::nullopt},
      {"five digits", TwoFactorMethod::App, "12345", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoFactorState state{.last_app_code = "999999", .last_app_code_at = 7};
    // The return says whether the code was stored, and the stored time is the now passed in, 100.
    EXPECT_EQ(remember_app_code(state, c.method, c.code, 100), c.kept.has_value());
    EXPECT_EQ(state.last_app_code, c.kept.value_or("999999"));
    EXPECT_EQ(state.last_app_code_at, c.kept ? 100 : 7);
  }
}

}  // namespace state_test
}  // namespace vantor
