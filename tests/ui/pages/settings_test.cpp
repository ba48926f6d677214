// SETTINGS: its decisions as tables, then the page through whole frames of the application
// object with a recording engine.
#include "ui/pages/settings.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../recording_engine.h"
#include "imgui_internal.h"
#include "page_frames.h"
#include "ui/kit/widgets.h"
#include "ui/pages/side_page.h"

namespace vantor::ui::pages {
namespace settings_test {

using ui::testing::PageFrames;
using ui::testing::RecordingEngine;

bool same(Rgb a, Rgb b) {
  return a.r == b.r && a.g == b.g && a.b == b.b;
}

EngineState installed_state() {
  EngineState s;
  s.account = User{.id = 7, .name = "Rook"};
  s.screen = Screen::Ready;
  s.busy = false;
  s.installed = true;
  s.installed_version = "0.9.0";
  s.installed_files = 3;
  s.installed_size = 7'967'164'170;
  s.free_space = 227'633'266'688;
  s.install_dir = "/home/rook/Games/Vantor";
  return s;
}

TEST(SpeedChips, TheStoredValueMarksItsChipAndAnUnlistedOneNone) {
  const struct {
    std::uint32_t kbps;
    std::optional<std::size_t> chip;
  } cases[] = {{0, 0}, {1024, 1}, {25600, 5}, {1000, std::nullopt}, {512, std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(marked_speed_chip(c.kbps), c.chip) << c.kbps;
}

TEST(VolumeSlider, PointerToVolumeAndKnob) {
  const struct {
    float x;
    std::uint8_t volume;
  } cases[] = {
      {400, 0},        // the track's leftmost pixel
      {390, 0},        // left of the track
      {480, 50},       //
      {404, 3},        // 2.5 rounds away from zero
      {403.9f, 2},     //
      {560, 100},      // the right end
      {700, 100},      // dragged past it
      {559.25f, 100},  // 99.53
  };
  for (const auto& c : cases) EXPECT_EQ(volume_at(c.x, 400), c.volume) << c.x;
  EXPECT_EQ(volume_knob_x(0, 400), 400);
  EXPECT_EQ(volume_knob_x(50, 400), 480);
  EXPECT_EQ(volume_knob_x(200, 400), 560);
}

TEST(LauncherCard, ServerAndUpdateLines) {
  EXPECT_EQ(server_text("https://api.vantor.gg"), "api.vantor.gg");
  EXPECT_EQ(server_text("https://https://api.vantor.gg"), "api.vantor.gg");
  EXPECT_EQ(server_text("api.vantor.gg"), "api.vantor.gg");
  const struct {
    LauncherUpdate update;
    const char* text;
    Rgb colour;
    bool link;
  } cases[] = {
      {launcher_update::None{}, "Up to date", palette::kGreen, false},
      {launcher_update::Offered{"1.1.0"}, "1.1.0 is out", palette::kAccent, true},
      {launcher_update::Required{"1.1.0", 40}, "1.1.0 \u00b7 40%", palette::kAccent, false},
      {launcher_update::Installed{}, "Restarting", palette::kAccent, false},
      {launcher_update::Failed{"x"}, "Update failed", palette::kOrange, true},
      {launcher_update::Refused{"x"}, "Must update", palette::kError, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const UpdateLine line = launcher_update_line(c.update);
    EXPECT_EQ(line.text, c.text);
    EXPECT_TRUE(same(line.colour, c.colour));
    EXPECT_EQ(line.offers_update, c.link);
  }
}

TEST(SettingsModel, WhatIsEnabledWhileJobsRunAndTheGamePlays) {
  const struct {
    const char* name;
    bool busy;
    Screen screen;
    bool installed;
    bool signed_in;
    bool verify, clear_cache, uninstall, move;
  } cases[] = {
      {"idle", false, Screen::Ready, true, true, true, true, true, true},
      {"downloading", true, Screen::Downloading, true, true, false, false, false, true},
      {"playing", false, Screen::Playing, true, true, true, true, false, true},
      {"nothing installed", false, Screen::Install, false, true, false, true, true, false},
      {"signed out", false, Screen::SignIn, true, false, false, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EngineState state = installed_state();
    state.screen = c.screen;
    if (!c.installed) {
      state.installed = false;
      state.installed_files = 0;
    }
    if (!c.signed_in) state.account.reset();
    const SettingsModel m = build_settings(state, {.busy = c.busy});
    EXPECT_EQ(m.verify_enabled, c.verify);
    EXPECT_EQ(m.clear_cache_enabled, c.clear_cache);
    EXPECT_EQ(m.uninstall_enabled, c.uninstall);
    EXPECT_EQ(m.show_move, c.move);
    EXPECT_EQ(m.move_enabled, !c.busy);
    EXPECT_EQ(m.change_enabled, !c.busy);
    EXPECT_EQ(m.open_enabled, !c.busy);
    EXPECT_EQ(m.status, c.signed_in ? "Signed in as Rook" : "Not signed in");
  }
}

// While a move waits for a folder that holds the game, the install row says where the game is and
// what each button acts on, and the buttons that would act on the wrong folder wait; a game folder
// that is missing, or isn't the one that held the game, is named, and VERIFY FILES and UNINSTALL wait.
TEST(SettingsModel, WhereTheGameIsWhileAMoveWaitsOrItsFolderIsLost) {
  EngineState waiting = installed_state();
  waiting.move_wait = MoveWait{.folder = "/media/rook/Games/Vantor", .text = "The game was moved there."};
  const SettingsModel w = build_settings(waiting, {});
  EXPECT_EQ(w.folder_line,
            "Some or all of the game is in /media/rook/Games/Vantor, which the launcher can\u2019t use now (PLAY says "
            "why). OPEN shows the folder above; VERIFY FILES, MOVE, CHANGE and UNINSTALL wait until that folder is "
            "back, or until you choose IT\u2019S GONE on PLAY.");
  EXPECT_TRUE(same(w.folder_colour, palette::kOrange));
  EXPECT_TRUE(w.show_move);
  EXPECT_FALSE(w.move_enabled);
  EXPECT_FALSE(w.change_enabled);
  EXPECT_TRUE(w.open_enabled);
  EXPECT_FALSE(w.verify_enabled);
  EXPECT_FALSE(w.uninstall_enabled);
  EXPECT_TRUE(w.clear_cache_enabled);
  EXPECT_EQ(build_settings(waiting, {.path_error = "That folder can\u2019t be created."}).folder_line,
            "That folder can\u2019t be created.")
      << "the player's last answer first";

  for (const GameFolderFinding lost : {GameFolderFinding::Missing, GameFolderFinding::Different}) {
    EngineState state = installed_state();
    state.installed = false;
    state.game_folder = lost;
    const SettingsModel m = build_settings(state, {});
    EXPECT_TRUE(m.folder_line.starts_with("The folder above ")) << m.folder_line;
    EXPECT_TRUE(m.folder_line.ends_with(" UNINSTALL VANTOR waits until it is back.")) << m.folder_line;
    EXPECT_FALSE(m.verify_enabled);
    EXPECT_TRUE(m.change_enabled);
    // The game may be on a drive that is out: an uninstall would leave it there.
    EXPECT_FALSE(m.uninstall_enabled);
  }
}

// A long line under the install folder wraps (never cut at its end): the rows below make room,
// and past the page's spare room the gaps between them give way, so the file buttons stay above
// the foot bar.
TEST(SettingsRows, ALongFolderLinePushesTheRowsDownWithinThePage) {
  const SettingsRows one = layout_settings_rows(1);
  EXPECT_FLOAT_EQ(one.folder_row, 171);
  EXPECT_FLOAT_EQ(one.folder_line, 217);
  EXPECT_FLOAT_EQ(one.music_row, 446.8f);
  EXPECT_FLOAT_EQ(one.files_row, 508.2f);
  float last_files = one.files_row;
  for (std::size_t rows = 2; rows <= 6; ++rows) {
    SCOPED_TRACE(rows);
    const SettingsRows r = layout_settings_rows(rows);
    EXPECT_GE(r.speed_label, r.folder_line + static_cast<float>(std::min<std::size_t>(rows, 4)) * 17.5f);
    EXPECT_GT(r.chips, r.speed_label);
    EXPECT_GT(r.window_label, r.chips + 34);
    EXPECT_GT(r.music_label, r.shortcuts_row + 21);
    EXPECT_GT(r.files_label, r.music_row + 21);
    EXPECT_LE(r.files_row + 40, 584 - 8 + 0.01f);
    EXPECT_GE(r.files_row, last_files);
    last_files = r.files_row;
  }
}

// What the launcher set aside has its own line under the install folder's, and what it set aside in
// a folder the game moved out of another below that, which the rows below make room for, the file
// buttons still above the foot bar.
TEST(SettingsRows, TheLinesOfWhatWasSetAsideComeBelowTheFolderLine) {
  for (std::size_t rows = 1; rows <= 6; ++rows) {
    SCOPED_TRACE(rows);
    const SettingsRows without = layout_settings_rows(rows);
    const SettingsRows with = layout_settings_rows(rows, 1);
    const SettingsRows both = layout_settings_rows(rows, 2);
    EXPECT_FLOAT_EQ(without.set_aside_line, 0);
    EXPECT_GE(with.set_aside_line, with.folder_line + static_cast<float>(std::min<std::size_t>(rows, 4)) * 17.5f);
    EXPECT_GE(with.speed_label, with.set_aside_line + 17.5f);
    EXPECT_FLOAT_EQ(with.second_set_aside_line, 0);
    EXPECT_FLOAT_EQ(both.set_aside_line, with.set_aside_line);
    EXPECT_GE(both.second_set_aside_line, both.set_aside_line + 17.5f);
    EXPECT_GE(both.speed_label, both.second_set_aside_line + 17.5f);
    for (const SettingsRows& r : {with, both}) {
      EXPECT_GE(r.files_row, without.files_row);
      EXPECT_LE(r.files_row + 40, 584 - 8 + 0.01f);
    }
  }
}

TEST(SettingsModel, TheLineOfWhatWasSetAsideNamesTheFirstAndCountsTheRest) {
  EngineState state = installed_state();
  EXPECT_EQ(build_settings(state, {}).set_aside_line, "");
  state.set_aside = {"small (wren's, set aside by Vantor)"};
  EXPECT_EQ(build_settings(state, {}).set_aside_line,
            "Set aside out of the game\u2019s reach: small (wren's, set aside by Vantor)");
  state.set_aside.emplace_back("maps (wren's, set aside by Vantor)");
  state.set_aside.emplace_back("turns.dat (rook's, set aside by Vantor)");
  EXPECT_EQ(build_settings(state, {}).set_aside_line,
            "Set aside out of the game\u2019s reach: small (wren's, set aside by Vantor), maps (wren's, set aside by "
            "Vantor) and 1 more");

  // Left in the folder the game moved out of: said where, whatever is set aside here.
  state.set_aside_elsewhere = {"/media/old/Vantor/.vantor/set-aside/small (wren's, set aside by Vantor)"};
  EXPECT_EQ(build_settings(state, {}).set_aside_left_line,
            "Set aside before the game moved, still in /media/old/Vantor/.vantor/set-aside: small (wren's, set aside "
            "by Vantor)");
  EXPECT_NE(build_settings(state, {}).set_aside_line, "");
}

TEST(SettingsModel, TheFolderLineAndTheFootBar) {
  EngineState state = installed_state();
  EXPECT_EQ(build_settings(state, {}).folder_line, "Build 0.9.0 \u00b7 7.42 GB \u00b7 212 GB free");
  state.installed = false;
  state.installed_files = 0;
  EXPECT_EQ(build_settings(state, {}).folder_line, "Not installed yet \u00b7 212 GB free");
  state.free_space.reset();
  EXPECT_EQ(build_settings(state, {}).folder_line, "Not installed yet \u00b7 ");
  const SettingsModel error = build_settings(state, {.path_error = "Pick a full path.", .editor_open = true});
  EXPECT_EQ(error.folder_line, "Pick a full path.");
  EXPECT_TRUE(same(error.folder_colour, palette::kError));
  EXPECT_EQ(build_settings(state, {.editor_open = true, .editor_moves = true}).folder_line,
            "Type the new folder. The game\u2019s files are moved there; nothing is downloaded again.");
  EXPECT_EQ(build_settings(state, {.path_notice = "Install folder changed"}).status, "Install folder changed");
}

class SettingsPage : public ::testing::Test {
 public:
  SettingsPage() : frames(make()) {}

  std::unique_ptr<LauncherApp> make() {
    auto owned = std::make_unique<RecordingEngine>();
    engine = owned.get();
    engine->state = installed_state();
    engine->summary = {.install_folder = "/home/rook/Games/Vantor",
                       .files = 3,
                       .size = 4096,
                       .has_eac = true,
                       .has_saved_sign_in = false};
    AppStart start;
    start.engine = std::move(owned);
    start.start_page = Page::Settings;
    return std::make_unique<LauncherApp>(std::move(start));
  }
  LauncherApp& app() { return *frames.app; }
  // The file buttons' row, placed as the page places it.
  ImVec2 file_button(int index) {
    const float widths[] = {
        frames.measure([] {
          return button_width("VERIFY FILES", {12, 2.5f, ButtonStyle::kSecondary});
        }),
        frames.measure([] {
          return button_width("CLEAR CACHE", {12, 2.5f, ButtonStyle::kSecondary});
        }),
    };
    float x = 252;
    for (int i = 0; i < index; ++i) x += widths[i] + 8;
    return {x + 6, kFileRow};
  }
  int calls(std::string_view call) { return static_cast<int>(std::ranges::count(engine->calls, call)); }
  // The music volume's track: its left end, after the theme's checkbox, and its line.
  float music_slider_left() {
    return 252 + frames.measure([] {
      return checkbox(-1000, -1000, "Play the theme in the launcher", true, "measure-music").width;
    }) + 28;
  }
  static constexpr float kMusicSliderRow = 446.8f + 10;

  static constexpr float kFileRow = 528;
  const ImVec2 kUninstall{1082, kFileRow};
  RecordingEngine* engine = nullptr;
  PageFrames frames;
};

TEST_F(SettingsPage, TheFileButtonsActAndTheirAnswersArriveInALaterFrame) {
  frames.frame();
  frames.click(file_button(1));
  frames.frame();
  EXPECT_EQ(calls("clear cache"), 1);
  EXPECT_EQ(app().folder.notice, "Cache cleared \u00b7 1.0 MB freed");
  frames.click(file_button(2));
  EXPECT_EQ(calls("open logs"), 1);
  frames.click(kUninstall);
  frames.frame();
  EXPECT_EQ(calls("uninstall summary"), 1);
  ASSERT_TRUE(app().uninstall_dialog.has_value());
  EXPECT_EQ(app().uninstall_dialog->install_folder, "/home/rook/Games/Vantor");
  EXPECT_TRUE(app().uninstall_dialog->offer_eac && app().uninstall_dialog->remove_eac);
  EXPECT_FALSE(app().uninstall_dialog->offer_forget || app().uninstall_dialog->forget_sign_in);
}

TEST_F(SettingsPage, VerifyClearCacheAndUninstallWaitWhileAJobRunsAndOpenLogsDoesNot) {
  engine->running_job = true;
  frames.frame();
  engine->calls.clear();  // entering the page asked for the two-factor status
  frames.click(file_button(0));
  frames.click(file_button(1));
  frames.click(kUninstall);
  frames.click(file_button(2));
  EXPECT_EQ(engine->calls, std::vector<std::string>{"open logs"});
  EXPECT_FALSE(app().uninstall_dialog.has_value());
}

TEST_F(SettingsPage, VerifyTakesThePlayerBackToPlayWithTheJob) {
  frames.frame();
  EXPECT_EQ(engine->calls, std::vector<std::string>{"two-factor status"});
  engine->calls.clear();
  frames.click(file_button(0));
  EXPECT_EQ(engine->calls, std::vector<std::string>{"verify"});
  EXPECT_EQ(app().current_page, Page::Play);
}

TEST_F(SettingsPage, TheVolumeSliderWritesOnlyAChangeAndNothingWhileMuted) {
  const float x0 = music_slider_left();
  const float row = kMusicSliderRow;
  engine->state.settings.music_volume = 50;
  frames.frame();
  engine->calls.clear();  // entering the page asked for the two-factor status
  frames.click({x0, row});
  frames.click({x0, row});  // the value it has now
  EXPECT_EQ(engine->calls, std::vector<std::string>{"volume 0"});
  engine->calls.clear();
  engine->state.settings.music_muted = true;
  frames.click({x0 + 40, row});
  EXPECT_TRUE(engine->calls.empty());
}

// A click as a person makes it, on each kind of control the page and the window around it
// draw: pressed, held while frames are drawn, released. Over the control it acts exactly once;
// released elsewhere, or pressed elsewhere and released over it, it does nothing.
enum class Gesture : std::uint8_t { Over, ReleasedOutside, PressedElsewhere };
struct HeldControl {
  std::string name;
  // Where the control is, once the page was drawn.
  std::function<ImVec2(SettingsPage&)> at;
  // How many times the control acted (the engine's calls, or the page it opened).
  std::function<int(SettingsPage&)> acted;
};

// The first point down the column at x where the widget with this id is under the pointer,
// moved `down` further.
ImVec2 find_widget(SettingsPage& t, float x, ImGuiID id, float down) {
  for (float y = 150; y < 440; y += 3) {
    t.frames.gui.mouse({x, y}, false);
    t.frames.frame();
    if (ImGui::GetCurrentContext()->HoveredId == id) return {x, y + down};
  }
  ADD_FAILURE() << "no widget with the id along x = " << x;
  return {x, 0};
}

const HeldControl kHeldControls[] = {
    {"navigation_row",
     [](SettingsPage&) {
       return ImVec2{100, 78};
     },
     [](SettingsPage& t) { return t.app().current_page == Page::Play ? 1 : 0; }},
    {"title_bar_button",
     [](SettingsPage&) {
       return ImVec2{990, 20};
     },
     [](SettingsPage& t) { return t.calls("music"); }},
    {"big_button", [](SettingsPage& t) { return t.file_button(2); },
     [](SettingsPage& t) { return t.calls("open logs"); }},
    {"chip", [](SettingsPage& t) { return find_widget(t, 262, widget_id("btn", kSpeedChoices[0].label), 6); },
     [](SettingsPage& t) { return t.calls("speed 0"); }},
    {"checkbox", [](SettingsPage& t) { return find_widget(t, 258, widget_id("check", "Desktop shortcut"), 4); },
     [](SettingsPage& t) { return t.calls("shortcut 0"); }},
    {"link",
     [](SettingsPage&) {
       return ImVec2{850, 415};
     },
     [](SettingsPage& t) { return t.calls("update"); }},
};

struct HeldCase {
  const HeldControl* control;
  int held_frames;
  Gesture gesture;
};

std::string held_case_name(const ::testing::TestParamInfo<HeldCase>& info) {
  const HeldCase& c = info.param;
  const char* gesture = c.gesture == Gesture::Over              ? "released_over"
                        : c.gesture == Gesture::ReleasedOutside ? "released_outside"
                                                                : "pressed_elsewhere";
  return c.control->name + "_held_" + std::to_string(c.held_frames) + "_frames_" + gesture;
}

std::vector<HeldCase> held_cases() {
  std::vector<HeldCase> cases;
  for (const HeldControl& control : kHeldControls) {
    // 0, 1 and 3 frames drawn while held, and a second's hold at 60 frames a second.
    for (const int held : {0, 1, 3, 60}) {
      for (const Gesture gesture : {Gesture::Over, Gesture::ReleasedOutside, Gesture::PressedElsewhere}) {
        cases.push_back({&control, held, gesture});
      }
    }
  }
  return cases;
}

class HeldClickTable : public SettingsPage, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(HeldClickTable, ActsOnceOnlyWhenPressedAndReleasedOverTheControl) {
  const HeldCase& c = GetParam();
  engine->state.update = launcher_update::Offered{"1.1.0"};
  frames.frame();
  const ImVec2 on = c.control->at(*this);
  const ImVec2 away{640, 600};  // the page's empty middle, left of the action bar's buttons
  engine->calls.clear();
  ASSERT_EQ(c.control->acted(*this), 0);
  switch (c.gesture) {
    case Gesture::Over:
      frames.gui.click_frames(
          on, [&] { frames.frame(); }, c.held_frames);
      break;
    case Gesture::ReleasedOutside:
      frames.gui.click_frames(
          on, [&] { frames.frame(); }, c.held_frames, away);
      break;
    case Gesture::PressedElsewhere:
      frames.gui.click_frames(
          away, [&] { frames.frame(); }, c.held_frames, on);
      break;
  }
  frames.gui.mouse({-1, -1}, false);
  frames.frame();
  EXPECT_EQ(c.control->acted(*this), c.gesture == Gesture::Over ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, HeldClickTable, ::testing::ValuesIn(held_cases()), held_case_name);

// A drag of the music volume: pressed on the track, moved over several frames (leaving the
// row on the way), released; the volume follows the pointer to the release.
struct VolumeDrag {
  std::string name;
  float from;                 // along the track, 0 to 160
  std::vector<ImVec2> moves;  // from the track's left end and the row's middle
  std::uint8_t volume;        // the last volume asked for
};

class VolumeDrags : public SettingsPage, public ::testing::WithParamInterface<VolumeDrag> {};

TEST_P(VolumeDrags, FollowThePointerToTheRelease) {
  const VolumeDrag& c = GetParam();
  const float x0 = music_slider_left();
  const float row = kMusicSliderRow;
  engine->state.settings.music_volume = 50;
  frames.frame();
  engine->calls.clear();
  auto& gui = frames.gui;
  gui.mouse({x0 + c.from, row}, false);
  frames.frame();
  gui.mouse({x0 + c.from, row}, true);
  frames.frame();
  for (const ImVec2 move : c.moves) {
    gui.mouse({x0 + move.x, row + move.y}, true);
    frames.frame();
    frames.frame();
  }
  gui.mouse({x0 + c.moves.back().x, row + c.moves.back().y}, false);
  frames.frame();
  ASSERT_FALSE(engine->calls.empty());
  EXPECT_EQ(engine->calls.back(), "volume " + std::to_string(c.volume));
}

INSTANTIATE_TEST_SUITE_P(Music, VolumeDrags,
                         ::testing::Values(VolumeDrag{"rightwards_in_steps", 40, {{60, 0}, {90, 0}, {120, 0}}, 75},
                                           VolumeDrag{"leftwards_in_steps", 120, {{100, 0}, {64, 0}, {32, 0}}, 20},
                                           VolumeDrag{
                                               "off_the_row_and_back", 80, {{100, 40}, {130, -60}, {144, 2}}, 90},
                                           VolumeDrag{"past_the_end", 80, {{140, 0}, {400, 0}}, 100},
                                           VolumeDrag{"released_far_below", 80, {{60, 0}, {16, 200}}, 10}),
                         [](const ::testing::TestParamInfo<VolumeDrag>& info) { return info.param.name; });

TEST_F(SettingsPage, TabReachesTheVolumeSliderAndTheArrowsMoveIt) {
  engine->state.settings.music_volume = 50;
  frames.frame();
  engine->calls.clear();
  const ImGuiID slider = widget_id("slider", "music-volume");
  FrameInput tab;
  tab.keys = {{.key = Key::Tab, .pressed = true}};
  bool reached = false;
  for (int press = 0; press < 40 && !reached; ++press) {
    frames.frame(tab);
    frames.frame();
    reached = has_keyboard_focus(slider);
  }
  ASSERT_TRUE(reached);
  frames.gui.press(ImGuiKey_RightArrow);
  frames.frame();
  EXPECT_TRUE(has_keyboard_focus(slider));  // the arrow moved the knob, not the focus
  engine->state.settings.music_volume = 55;
  frames.gui.press(ImGuiKey_LeftArrow);
  frames.frame();
  frames.frame();
  EXPECT_TRUE(has_keyboard_focus(slider));
  EXPECT_EQ(engine->calls, (std::vector<std::string>{"volume 55", "volume 50"}));

  // At the end of the track the arrow changes nothing.
  engine->calls.clear();
  engine->state.settings.music_volume = 100;
  frames.gui.press(ImGuiKey_RightArrow);
  frames.frame();
  EXPECT_TRUE(engine->calls.empty());
}

// What the pages keep between frames, at the settings page, for a test that draws the page alone.
struct HeldPageStates {
  Page current = Page::Settings;
  FolderEditor folder;
  BugReportForm bug_form;
  TwoFactorInputs two_factor;
  tournaments::TournamentsPageState tournaments;
  voice::VoicePageState voice_page;
  PageStates states{current, folder, bug_form, two_factor, tournaments, voice_page};
};

// The page on its own, with no application object and no engine behind it: it edits only the
// state it is given and hands back what was clicked, in the order of the clicks. It asks for the
// two-factor status only where an engine can read it.
TEST(SettingsPageAlone, HandsBackWhatWasClickedInOrder) {
  ui::testing::HeadlessGui gui;
  float clear_cache_x = 0;
  float open_logs_x = 0;
  gui.frame([&] {
    const ButtonStyle style{12, 2.5f, ButtonStyle::kSecondary};
    clear_cache_x = 252 + button_width("VERIFY FILES", style) + 8;
    open_logs_x = clear_cache_x + button_width("CLEAR CACHE", style) + 8;
  });
  constexpr float kFileRow = 528;
  for (const bool has_engine : {false, true}) {
    SCOPED_TRACE(has_engine ? "with an engine" : "in the preview");
    HeldPageStates held;
    const EngineState state = installed_state();
    const TournamentsView no_tournaments;
    const vantor::voice::VoiceSnapshot no_voice = vantor::voice::empty_voice_snapshot();
    const PageData data{.state = state, .tournaments = no_tournaments, .voice = no_voice};
    const PageInput input{.preview = !has_engine, .has_engine = has_engine, .api_base = "https://api.example"};
    Requests requests;
    const auto draw = [&] {
      for (Request& r : side_page_ui(held.states, data, input)) requests.push_back(std::move(r));
      return false;
    };
    (void)gui.click({open_logs_x + 6, kFileRow}, draw);
    (void)gui.click({clear_cache_x + 6, kFileRow}, draw);

    std::vector<std::size_t> kinds;
    for (const Request& r : requests) kinds.push_back(r.index());
    std::vector<std::size_t> want;
    if (has_engine) want.push_back(Request(request::ReadTwoFactorStatus{}).index());
    want.push_back(Request(request::OpenLogsFolder{}).index());
    want.push_back(Request(request::ClearCache{}).index());
    EXPECT_EQ(kinds, want);
    EXPECT_EQ(held.two_factor.status_requested, has_engine);
    EXPECT_EQ(held.current, Page::Settings);
  }
}

// OPEN at the end of a line of what was set aside asks for its folder (here, or the one a move left
// it in), with an engine or without.
TEST(SettingsPageAlone, OpenBesideWhatWasSetAsideAsksForItsFolder) {
  ui::testing::HeadlessGui gui;
  EngineState state = installed_state();
  state.set_aside = {"small (wren's, set aside by Vantor)"};
  state.set_aside_elsewhere = {"/media/old/Vantor/.vantor/set-aside/maps (wren's, set aside by Vantor)"};
  const SettingsModel model = build_settings(state, {});
  const SettingsRows rows = layout_settings_rows(1, 2);
  const struct {
    const std::string& line;
    float y;
    bool left_by_a_move;
  } lines[] = {{model.set_aside_line, rows.set_aside_line, false},
               {model.set_aside_left_line, rows.second_set_aside_line, true}};
  for (const auto& line : lines) {
    SCOPED_TRACE(line.line);
    float open_x = 0;
    gui.frame([&] {
      // As the page lays it out: cut to the room left of the launcher's card beside its OPEN.
      const Painter painter = window_painter();
      const float open_width =
          layout_text(*painter.fonts, "OPEN", 11, Family::Semi, 0, 2, false, 0, std::nullopt).size.x;
      open_x = 252 +
               layout_text_elided(*painter.fonts, line.line, 13, Family::Regular, opaque(palette::kLightGrey), 0,
                                  804 - 16 - 252 - open_width - 16)
                   .size.x +
               16;
    });
    HeldPageStates held;
    const TournamentsView no_tournaments;
    const vantor::voice::VoiceSnapshot no_voice = vantor::voice::empty_voice_snapshot();
    const PageData data{.state = state, .tournaments = no_tournaments, .voice = no_voice};
    const PageInput input{.preview = true, .has_engine = false, .api_base = "https://api.example"};
    Requests requests;
    (void)gui.click({open_x + 8, line.y + 8}, [&] {
      for (Request& r : side_page_ui(held.states, data, input)) requests.push_back(std::move(r));
      return false;
    });
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], Request(request::OpenSetAsideFolder{.left_by_a_move = line.left_by_a_move}));
  }
}

}  // namespace settings_test
}  // namespace vantor::ui::pages
