/*
 * Tests the main window through a headless GUI: which navigation entries take clicks, the tone and
 * dimming colours, and whole frames of main_window_ui driven by clicks at screen points. The
 * fixture owns every piece of window state, and the bundles `fields`, `page_states` and
 * `page_data` are built from earlier members, so clicks change `page`, `notice` and `path_edit`
 * where the tests read them. Each click clears `requests` first, and `action()` and `asked()` then
 * read back only what that click's frames queued.
 */
#include "ui/pages/main_window.h"

#include <gtest/gtest.h>

#include "imgui_internal.h"
#include "ui/headless_gui.h"
#include "ui/kit/widgets.h"
#include "ui/view/rows.h"

namespace vantor::ui {
namespace main_window_test {

// The first argument is the locked flag: unlocked, every page is enabled; locked, only Play and
// Tournaments are.
TEST(Navigation, SignedOutOnlyPlayAndTournamentsTakeClicks) {
  const Page all[] = {Page::Play,        Page::Tournaments, Page::TeamVoice, Page::PatchNotes,
                      Page::KnownIssues, Page::ReportBug,   Page::Settings};
  for (Page entry : all) {
    SCOPED_TRACE(static_cast<int>(entry));
    EXPECT_TRUE(nav_entry_enabled(false, entry));
    // Signed out, on any page: PLAY is the way back.
    EXPECT_EQ(nav_entry_enabled(true, entry), entry == Page::Tournaments || entry == Page::Play);
  }
}

TEST(ToneColours, FollowThePalette) {
  EXPECT_EQ(tone_rgb(Tone::Warn).r, palette::kOrange.r);
  EXPECT_EQ(tone_rgb(Tone::Plain).g, palette::kText.g);
  // Dimming keeps 0.4 of the alpha: 255 becomes 102 and 20 becomes 8.
  EXPECT_EQ(alpha_of(dimmed(opaque(palette::kAccent))), 102);
  EXPECT_EQ(alpha_of(dimmed(colour_with_alpha(palette::kAccent, 20))), 8);
}

class MainWindowTest : public ::testing::Test {
 protected:
  testing::HeadlessGui gui;
  Page page = Page::Play;
  std::string notice = "Install folder changed";
  std::optional<std::string> path_edit = "/typed/half";
  bool moves = false;
  std::string login = "Rook";
  std::string password;
  TwoFactorInputs two_factor;
  // Declared after the members it is built from, so they exist when it is made; `two_factor` is
  // shared with `page_states` below.
  WindowFields fields{page, notice, path_edit, moves, login, password, two_factor};
  WindowFacts facts;
  FolderEditor folder;
  BugReportForm bug_form;
  tournaments::TournamentsPageState tournaments_page;
  voice::VoicePageState voice_page;
  pages::PageStates page_states{page, folder, bug_form, two_factor, tournaments_page, voice_page};
  EngineState state;
  TournamentsView tournaments;
  vantor::voice::VoiceSnapshot voice = vantor::voice::empty_voice_snapshot();
  pages::PageData page_data{.state = state, .tournaments = tournaments, .voice = voice};
  pages::PageInput page_input;
  Requests requests;
  MainView view;

  void draw() { main_window_ui(view, facts, fields, {page_states, page_data, page_input}, requests); }
  // The frames of a click; whether the main view asked for an action.
  bool click(ImVec2 at) {
    // Without this, a request left from an earlier click would satisfy a later check, such as the
    // nullptr expectation for a click on the note's sentence.
    requests.clear();
    return gui.click(at, [&] {
      draw();
      return action().has_value();
    });
  }
  // The main view's action of the click: the last one asked for.
  std::optional<UiAction> action() const {
    std::optional<UiAction> last;
    for (const Request& r : requests) {
      // A later UiAction overwrites an earlier one, so the last one queued wins.
      if (const auto* a = std::get_if<UiAction>(&r)) last = *a;
    }
    return last;
  }
  template <class R>
  const R* asked() const {
    for (const Request& r : requests) {
      // Only the first request of kind R is returned.
      if (const auto* found = std::get_if<R>(&r)) return found;
    }
    return nullptr;
  }
  // Rows are 46 apart from y 78; row 6, SETTINGS, is at y 354.
  static ImVec2 nav_row(int i) { return {100, 78.0f + 46.0f * static_cast<float>(i)}; }
};

TEST_F(MainWindowTest, ANavigationClickSwitchesThePageAndDropsThePathEditor) {
  view.nav_locked = false;
  click(nav_row(6));  // SETTINGS
  EXPECT_EQ(page, Page::Settings);
  // Switching the page also drops the open path edit and clears the notice.
  EXPECT_EQ(path_edit, std::nullopt);
  EXPECT_EQ(notice, "");
}

TEST_F(MainWindowTest, SignedOutTheLockedRowsIgnoreClicks) {
  view.nav_locked = true;
  click(nav_row(6));
  EXPECT_EQ(page, Page::Play);
  EXPECT_TRUE(path_edit.has_value());
  click(nav_row(1));
  EXPECT_EQ(page, Page::Tournaments);
  click(nav_row(0));
  EXPECT_EQ(page, Page::Play);
  // A signed-out player who reached a side page (the start page, say) gets back with PLAY.
  page = Page::Settings;
  click(nav_row(0));
  EXPECT_EQ(page, Page::Play);
}

TEST_F(MainWindowTest, FootBarButtonsWriteTheirActionAndTheWindowButtonsTheirIntent) {
  view.primary = primary_button("PLAY", UiAction::Play);
  view.buttons = {{"TRY NOW", UiAction::RetryConnection}};
  view.banner = ViewBanner{.text = "Launcher 1.1 is out", .button = "UPDATE THE LAUNCHER"};
  EXPECT_TRUE(click({1000, 632}));
  EXPECT_EQ(action(), UiAction::Play);
  EXPECT_TRUE(click({820, 632}));
  EXPECT_EQ(action(), UiAction::RetryConnection);
  EXPECT_TRUE(click({1050, 55}));
  EXPECT_EQ(action(), UiAction::UpdateLauncher);

  // A disabled primary queues no action, so the click reports false.
  view.primary = disabled_button("CHECKING…");
  EXPECT_FALSE(click({1000, 632}));
  // The title bar controls sit at y 20: close at x 1090, minimize at 1030, music at 990.
  click({1090, 20});
  EXPECT_NE(asked<request::CloseWindow>(), nullptr);
  click({1030, 20});
  EXPECT_NE(asked<request::MinimizeWindow>(), nullptr);
  click({990, 20});
  EXPECT_NE(asked<request::ToggleMusic>(), nullptr);
}

// The move's note carries the way out of a wait beside its first row, under the notice strip or
// in its place; a click on it asks the question, and the sentence is never cut by it.
TEST_F(MainWindowTest, TheMovesNoteHandsBackItsWayOut) {
  for (const bool with_notice : {false, true}) {
    SCOPED_TRACE(with_notice ? "under a notice" : "alone");
    view.banner.reset();
    if (with_notice) view.banner = ViewBanner{.text = "Servers restart at 14:00 UTC."};
    view.move_note = ViewBanner{.text =
                                    "The game was moved to /home/rook/Games/Vantor. Its old folder "
                                    "/media/rook/usb/Vantor can't be reached now.",
                                .button = "IT’S GONE",
                                .action = request::AskForgetWaitedFolder{}};
    // The note's first row starts at y 40 alone or 70 under a notice; adding 15 lands mid-row, at
    // 55 or 85.
    const float middle = (with_notice ? 70.0f : 40.0f) + 15.0f;
    click({1070, middle});
    EXPECT_NE(asked<request::AskForgetWaitedFolder>(), nullptr);
    click({600, middle});
    EXPECT_EQ(asked<request::AskForgetWaitedFolder>(), nullptr) << "the sentence itself asks nothing";
  }
}

TEST_F(MainWindowTest, TitleBarTooltipsHaveAMarginAndStayInsideTheWindowOffTheControls) {
  const Rect minimize{{1014, 0}, {1060, 39}};
  const Rect close{{1074, 0}, {1120, 39}};
  for (const auto& [control, name] : {std::pair{minimize, "Minimize"}, std::pair{close, "Close"}}) {
    SCOPED_TRACE(name);
    gui.mouse(control.centre(), false);
    ImGuiWindow* tip = nullptr;
    // The pointer stays still over the control for three frames before the tooltip is looked for.
    for (int i = 0; i < 3; ++i) {
      gui.frame([&] { draw(); });
    }
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
      // If more than one tooltip window was active, the last in the context's list is taken.
      if ((w->Flags & ImGuiWindowFlags_Tooltip) != 0 && w->WasActive) tip = w;
    }
    ASSERT_NE(tip, nullptr);
    const Rect box{tip->Pos, {tip->Pos.x + tip->Size.x, tip->Pos.y + tip->Size.y}};
    EXPECT_GE(box.min.x, 0);
    EXPECT_LE(box.max.x, 1120);
    EXPECT_GE(box.min.y, control.max.y) << "below the control, not over it";
    // Both controls end at y 39, so the tooltip lies below the whole title-bar row.
    EXPECT_GE(box.min.y, close.max.y) << "nor over its neighbour";
    EXPECT_EQ(tip->WindowPadding.x, kTooltipPadding.x);
    EXPECT_EQ(tip->WindowPadding.y, kTooltipPadding.y);
    // The half-pixel allowance absorbs rounding in the measured sizes.
    EXPECT_GT(box.width(), ImGui::CalcTextSize(name).x + 2 * kTooltipPadding.x - 0.5f);
  }
}

TEST_F(MainWindowTest, SignInLinksOpenTheDocumentsAddressesAndMissingOnesNothing) {
  view.panel = panel::SignInForm{};
  facts.link = [](std::string_view name) -> std::optional<std::string> {
    if (name == "forgot_password") return "https://vantor.example/forgot";
    return std::nullopt;
  };
  // The links sit under the two fields: label, field, label, field from y 286 + the heading.
  std::optional<std::string> opened;
  // Scans down in 4-pixel steps and stops at the first OpenLink; a link with no address opens
  // nothing, so only the forgot-password one can be found.
  for (float y = 440; y < 580 && !opened; y += 4) {
    click({260, y});
    if (const auto* link = asked<request::OpenLink>()) opened = link->address;
  }
  EXPECT_EQ(opened, "https://vantor.example/forgot");
}

}  // namespace main_window_test
}  // namespace vantor::ui
