// REPORT A BUG: the sending rules and texts as a table, then the page through whole frames of
// the application object with a recording engine.
#include "ui/pages/report_bug.h"

#include <gtest/gtest.h>

#include "../recording_engine.h"
#include "base/utf8.h"
#include "page_frames.h"

namespace vantor::ui::pages {
namespace report_bug_test {

using ui::testing::PageFrames;
using ui::testing::RecordingEngine;

constexpr std::string_view kDefaultLine = "The ends of the launcher\u2019s and the game\u2019s logs go with it";

// The state every rule and page test starts from: signed in as user 7, on the ready screen, not
// busy; rows that need a signed-out player reset the account afterwards.
EngineState signed_in_state() {
  EngineState s;
  s.account = User{.id = 7, .name = "Rook"};
  s.screen = Screen::Ready;
  s.busy = false;
  return s;
}

// Trimming comes first: "  ab  " leaves two characters and is refused, " abc " leaves three and
// passes, and text made only of spaces, newlines and tabs counts as empty.
TEST(BugReportRules, TitleAndTextAfterTrimming) {
  const struct {
    const char* title;
    const char* text;
    bool ready;
  } cases[] = {
      {"  ab  ", "it crashed", false},
      {" abc ", "it crashed", true},
      {"\u00e9t\u00e9", "x", true},
      {"abc", " \n\t \n", false},
      {"abc", "", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(report_texts_ready(c.title, c.text), c.ready) << "'" << c.title << "' / '" << c.text << "'";
  }
}

// Each row changes one thing from the enabled, signed-in state with no notice, and the earlier
// rows outrank the later ones: a closed report form wins even for a signed-in player.
TEST(BugReportRules, StatusButtonAndSendingFollowTheFirstMatchingRow) {
  const struct {
    const char* name;
    bool enabled;
    bool signed_in;
    ReportNotice notice;
    std::string status;
    Rgb colour;
    std::string_view button;
    bool editable;
    bool can_send;
  } cases[] = {
      {"closed", false, true, report_notice::None{},
       "Bug reports are closed for now. Write to support through the website.", palette::kOrange, "SEND REPORT", false,
       false},
      {"signed out", true, false, report_notice::None{}, "Sign in to send a report", palette::kLightGrey, "SEND REPORT",
       true, false},
      {"ready", true, true, report_notice::None{}, std::string(kDefaultLine), palette::kLightGrey, "SEND REPORT", true,
       true},
      {"sending", true, true, report_notice::Sending{}, "Sending\u2026", palette::kLightGrey, "SENDING\u2026", false,
       false},
      {"sent", true, true, report_notice::Sent{.id = 42}, "Report #42 sent. Thank you.", palette::kGreen, "REPORT SENT",
       true, false},
      {"sent without number", true, true, report_notice::Sent{.id = 0}, "Report sent. Thank you.", palette::kGreen,
       "REPORT SENT", true, false},
      {"failed", true, true, report_notice::Failed{.text = "Too many reports."}, "Too many reports.", palette::kError,
       "SEND REPORT", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EngineState state = signed_in_state();
    // Whether reports are open comes from the launcher document, so it is changed through
    // change_document and not set on the state directly.
    change_document(state, [&](LauncherDocument& d) { d.bug_report.enabled = c.enabled; });
    if (!c.signed_in) state.account.reset();
    state.bug_report = c.notice;
    const BugReportModel m = build_bug_report(state, "Crash at start", "It closes.");
    EXPECT_EQ(m.status, c.status);
    // Only the red and green channels are compared; they are enough to tell these palette colours
    // apart here.
    EXPECT_EQ(m.status_colour.r, c.colour.r);
    EXPECT_EQ(m.status_colour.g, c.colour.g);
    EXPECT_EQ(m.button, c.button);
    EXPECT_EQ(m.editable, c.editable);
    EXPECT_EQ(m.can_send, c.can_send);
  }
}

// Two worked numbers: "éé x" is six bytes but four characters, so the counter counts code points;
// 262144 + 1023 bytes is just under 257 KB and is shown as 256 KB.
TEST(BugReportRules, CounterAndSideBox) {
  EngineState state = signed_in_state();
  change_document(state, [&](LauncherDocument& d) { d.bug_report.max_log_bytes = 262144 + 1023; });
  const BugReportModel m = build_bug_report(state, "", "\u00e9\u00e9 x");
  EXPECT_EQ(m.counter, "4 of 4,000 characters \u00b7 Ctrl+Enter sends");
  EXPECT_NE(m.side_note.find("(at most 256 KB)."), std::string::npos);
}

class ReportPage : public ::testing::Test {
 protected:
  ReportPage() : frames(make()) {}

  // The raw pointer is taken before ownership moves into AppStart; it stays valid because the app,
  // held by frames, owns the engine.
  std::unique_ptr<LauncherApp> make() {
    auto owned = std::make_unique<RecordingEngine>();
    engine = owned.get();
    engine->state = signed_in_state();
    AppStart start;
    start.engine = std::move(owned);
    start.start_page = Page::ReportBug;
    return std::make_unique<LauncherApp>(std::move(start));
  }
  LauncherApp& app() { return *frames.app; }
  // The same model the page draws, built from the last frame's state and the form as it is now.
  BugReportModel model() { return build_bug_report(app().frame_state, app().bug_form.title, app().bug_form.body); }
  // Only calls that start with "bug report " count, so "clear report" and other calls are left
  // out.
  int sends() {
    return static_cast<int>(
        std::ranges::count_if(engine->calls, [](const std::string& c) { return c.starts_with("bug report "); }));
  }

  const ImVec2 kTitle{500, 205};
  const ImVec2 kText{500, 400};
  const ImVec2 kSend{1000, 632};
  // This member must stay declared before frames: the initializer of frames calls make(), which
  // sets this pointer, and with the order reversed the nullptr default would run afterwards and
  // overwrite it.
  RecordingEngine* engine = nullptr;
  PageFrames frames;
};

TEST_F(ReportPage, TypingSendingAndTheFirstLetterAfterASentReport) {
  frames.frame();
  frames.click(kTitle);
  frames.type("Crash at start");
  frames.click(kText);
  frames.type("It closes.");
  EXPECT_EQ(app().bug_form.title, "Crash at start");
  EXPECT_EQ(app().bug_form.body, "It closes.");
  frames.click(kSend);
  EXPECT_EQ(engine->calls.back(), "bug report Crash at start | It closes.");

  // The recording engine does not answer a send, so the test puts the Sent notice in place itself.
  engine->state.bug_report = report_notice::Sent{.id = 42};
  frames.frame();
  EXPECT_TRUE(app().bug_form.title.empty());
  EXPECT_TRUE(app().bug_form.body.empty());
  EXPECT_EQ(model().button, "REPORT SENT");
  EXPECT_EQ(model().status, "Report #42 sent. Thank you.");

  // One letter: it stays, and the notice goes back to none.
  frames.click(kText);
  // The first letter typed after a sent report is kept, and the page asks the engine to clear the
  // notice.
  frames.type("a");
  frames.frame();
  EXPECT_EQ(app().bug_form.body, "a");
  EXPECT_EQ(engine->calls.back(), "clear report");
  EXPECT_EQ(model().button, "SEND REPORT");
  EXPECT_EQ(model().status, kDefaultLine);
  EXPECT_EQ(sends(), 1);
}

TEST_F(ReportPage, EnterInTheTitleMovesToTheTextAndCtrlEnterSendsFromAnywhere) {
  frames.frame();
  frames.click(kTitle);
  frames.type("Crash at start");
  frames.press_enter(false);
  frames.frame();
  frames.type("typed in the text box");
  EXPECT_EQ(app().bug_form.body, "typed in the text box");
  EXPECT_EQ(sends(), 0);
  // Ctrl+Enter sends from the text box, and the form does not add a newline.
  frames.press_enter(true);
  EXPECT_EQ(sends(), 1);
  EXPECT_EQ(app().bug_form.body, "typed in the text box");  // Ctrl+Enter adds no line
}

TEST_F(ReportPage, NothingIsSentWhileTheRulesDoNotHold) {
  const struct {
    const char* name;
    std::string title;
    std::string text;
    bool signed_in;
    ReportNotice notice;
  } cases[] = {
      {"short title", "  ab ", "text", true, report_notice::None{}},
      {"blank text", "title", " \n ", true, report_notice::None{}},
      {"signed out", "title", "text", false, report_notice::None{}},
      {"sending", "title", "text", true, report_notice::Sending{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same page is reused for every case, so the state is reset each time before this case's
    // differences are applied.
    engine->state = signed_in_state();
    if (!c.signed_in) engine->state.account.reset();
    engine->state.bug_report = c.notice;
    app().bug_form.title = c.title;
    app().bug_form.body = c.text;
    // Both ways of sending are tried, the button and Ctrl+Enter, and neither may send.
    frames.click(kSend);
    frames.press_enter(true);
    EXPECT_EQ(sends(), 0);
  }
}

TEST_F(ReportPage, TheFourThousandFirstCharacterCannotBeTyped) {
  frames.frame();
  frames.click(kText);
  // 4001 ASCII letters are typed; the field stops at 4000 code points, and the 4001st is dropped.
  frames.type(std::string(4001, 'x'));
  EXPECT_EQ(code_point_count(app().bug_form.body), 4000u);
  EXPECT_TRUE(model().counter.starts_with("4000 of 4,000 characters"));
  frames.type("y");
  EXPECT_EQ(app().bug_form.body, std::string(4000, 'x'));
}

// With a preview state and no engine, the form keeps nothing, so the title stays empty after
// typing.
TEST(ReportPagePreview, KeepsNothingThatIsTyped) {
  AppStart start;
  start.preview_state = signed_in_state();
  start.start_page = Page::ReportBug;
  PageFrames preview(std::make_unique<LauncherApp>(std::move(start)));
  preview.frame();
  preview.click({500, 205});
  preview.type("typed");
  EXPECT_TRUE(preview.app->bug_form.title.empty());
}

}  // namespace report_bug_test
}  // namespace vantor::ui::pages
