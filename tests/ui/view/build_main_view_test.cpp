/*
 * Tests build_main_view, which turns an EngineState and a clock into the MainView a page draws:
 * eyebrow and its tone, heading, line, detail, primary button, secondary buttons, link, panel,
 * stats, progress, banner and move note. Each test starts from build_sample_state for a screen at
 * the fixed kNow, optionally passes it through a named sample variant, then changes a few fields
 * and checks the view. The helpers labels, named_buttons and shown_buttons reduce a view to button
 * labels. One test uses them to check that every sentence on a refused-start page names only
 * buttons that page offers. The third argument of build_main_view only changes the downloading
 * line, as the tray test shows.
 */
#include "ui/view/build_main_view.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/player_texts.h"
#include "core/game/game_start.h"
#include "ui/preview/sample.h"
#include "ui/view/rows.h"

namespace vantor::ui {
namespace build_main_view_test {

constexpr std::int64_t kNow = 1'800'000'000;

// Builds the sample for a screen at kNow and applies the variant when one is named. An unknown
// variant is a non-fatal failure naming it, and the state is returned as it was left.
EngineState sample(Screen screen, std::string_view variant = {}) {
  EngineState state = build_sample_state(screen, kNow);
  if (!variant.empty()) {
    EXPECT_TRUE(apply_sample_variant(state, variant, kNow)) << variant;
  }
  return state;
}

// Only the labels, in order, so button comparisons ignore actions.
std::vector<std::string> labels(const std::vector<ViewAction>& buttons) {
  std::vector<std::string> out;
  for (const auto& b : buttons) out.push_back(b.label);
  return out;
}

// One row of the screen table: an empty variant means the plain sample, and buttons lists the
// secondary labels in order.
struct ScreenCase {
  const char* name;
  Screen screen;
  const char* variant;
  const char* eyebrow;
  Tone tone;
  const char* heading;
  ViewButton primary;
  std::vector<std::string> buttons;
};

// Each sample screen and variant, checked for eyebrow, tone, heading, primary button and secondary
// labels. The variants move a screen's page elsewhere: for example, move_waiting turns
// ErrorDamaged into the folder wait, and game_folder_missing turns Install into the missing-folder
// page with LOOK AGAIN.
TEST(BuildMainView, EverySampleStateAndVariantHasItsTextsAndButtons) {
  // A disabled primary with no action, as shown by the starting, preparing and verifying screens.
  const ViewButton checking{"CHECKING…", ViewButton::kDisabled, std::nullopt};
  // 1,209,600 s is fourteen days after kNow, which the ban sample ends on; date_text gives the
  // expected spelling.
  const std::string ban_end = "BANNED · until " + date_text(kNow + 1'209'600);
  const ScreenCase cases[] = {
      {"starting", Screen::Starting, "", "STARTING", Tone::Accent, "One moment", checking, {}},
      {"sign_in",
       Screen::SignIn,
       "",
       "SIGN IN",
       Tone::Accent,
       "Sign in to play",
       primary_button("SIGN IN", UiAction::SignIn),
       {}},
      {"install",
       Screen::Install,
       "",
       "READY TO INSTALL",
       Tone::Accent,
       "Install Vantor",
       primary_button("INSTALL", UiAction::Install),
       {}},
      {"preparing", Screen::Preparing, "", "GETTING READY", Tone::Accent, "Checking what’s needed", checking, {}},
      {"moving",
       Screen::Preparing,
       "moving",
       "MOVING THE GAME",
       Tone::Accent,
       "Moving the game",
       disabled_button("MOVING…"),
       {}},
      {"moving_cut_short",
       Screen::Preparing,
       "moving_cut_short",
       "MOVING THE GAME",
       Tone::Accent,
       "Finishing a move",
       disabled_button("MOVING…"),
       {}},
      {"move_waiting",
       Screen::ErrorDamaged,
       "move_waiting",
       "WAITING FOR THE GAME’S FOLDER",
       Tone::Warn,
       "The game’s folder can’t be reached",
       disabled_button("WAITING FOR THE FOLDER…"),
       {"IT’S GONE"}},
      {"move_waiting_refused",
       Screen::ErrorDamaged,
       "move_waiting_refused",
       "WAITING FOR THE GAME’S FOLDER",
       Tone::Warn,
       "The game’s folder isn’t safe to use",
       disabled_button("WAITING FOR THE FOLDER…"),
       {"FORGET THAT FOLDER"}},
      {"move_given_up",
       Screen::Update,
       "move_given_up",
       "REPAIR NEEDED",
       Tone::Warn,
       "329 files need to fix",
       primary_button("REPAIR", UiAction::Install),
       {"PLAY OFFLINE"}},
      {"game_folder_missing",
       Screen::Install,
       "game_folder_missing",
       "THE GAME’S FOLDER IS MISSING",
       Tone::Warn,
       "The game’s folder isn’t there",
       primary_button("LOOK AGAIN", request::LookAgain{}),
       {"INSTALL AGAIN HERE", "CHANGE FOLDER"}},
      {"game_folder_different",
       Screen::Install,
       "game_folder_different",
       "NOT THE GAME’S FOLDER",
       Tone::Warn,
       "This isn’t the game’s folder",
       primary_button("LOOK AGAIN", request::LookAgain{}),
       {"USE THIS FOLDER", "CHANGE FOLDER"}},
      {"game_folder_above",
       Screen::Install,
       "game_folder_above",
       "THE GAME’S FOLDER IS MISSING",
       Tone::Warn,
       "The game’s folder isn’t there",
       primary_button("LOOK AGAIN", request::LookAgain{}),
       {"CHANGE FOLDER"}},
      {"game_folder_new",
       Screen::Install,
       "game_folder_new",
       "THE GAME’S FOLDER IS MISSING",
       Tone::Warn,
       "The game’s folder isn’t there",
       primary_button("LOOK AGAIN", request::LookAgain{}),
       {"INSTALL HERE", "CHANGE FOLDER"}},
      {"game_folder_empty",
       Screen::Install,
       "game_folder_empty",
       "THE GAME’S FOLDER IS EMPTY",
       Tone::Warn,
       "The game’s folder is empty",
       primary_button("LOOK AGAIN", request::LookAgain{}),
       {"INSTALL HERE", "CHANGE FOLDER"}},
      {"game_folder_no_game",
       Screen::Install,
       "game_folder_no_game",
       "THE GAME ISN’T IN ITS FOLDER",
       Tone::Warn,
       "The game isn’t in its folder",
       primary_button("LOOK AGAIN", request::LookAgain{}),
       {"INSTALL HERE", "CHANGE FOLDER"}},
      {"game_folder_different_empty",
       Screen::Install,
       "game_folder_different_empty",
       "NOT THE GAME’S FOLDER",
       Tone::Warn,
       "The folder there is empty",
       primary_button("LOOK AGAIN", request::LookAgain{}),
       {"INSTALL AGAIN HERE", "CHANGE FOLDER"}},
      {"install_check",
       Screen::Install,
       "install_check",
       "READY TO INSTALL",
       Tone::Accent,
       "Install Vantor",
       primary_button("INSTALL", UiAction::Install),
       {}},
      {"repair_check",
       Screen::Update,
       "repair_check",
       "REPAIR NEEDED",
       Tone::Warn,
       "1,882 files to check",
       primary_button("REPAIR", UiAction::Install),
       {"PLAY OFFLINE"}},
      {"repair_check_some",
       Screen::Update,
       "repair_check_some",
       "REPAIR NEEDED",
       Tone::Warn,
       "3 files to fix · 1,879 to check",
       primary_button("REPAIR", UiAction::Install),
       {"PLAY OFFLINE"}},
      {"update_check",
       Screen::Update,
       "update_check",
       "UPDATE · 0.9.1",
       Tone::Accent,
       "Update available",
       primary_button("UPDATE", UiAction::Install),
       {"PLAY OFFLINE"}},
      {"downloading",
       Screen::Downloading,
       "",
       "DOWNLOADING · 62%",
       Tone::Accent,
       "Downloading",
       {"PAUSE", ViewButton::kSecondary, UiAction::Pause},
       {}},
      {"paused",
       Screen::Paused,
       "",
       "PAUSED · 62%",
       Tone::Accent,
       "Paused",
       primary_button("RESUME", UiAction::Resume),
       {"CANCEL"}},
      {"verifying", Screen::Verifying, "", "CHECKING FILES · 63%", Tone::Accent, "Checking files", checking, {}},
      {"repairing",
       Screen::Repairing,
       "",
       "REPAIRING · 3 FILES",
       Tone::Warn,
       "Fixing 3 damaged files",
       disabled_button("REPAIRING…"),
       {}},
      {"ready",
       Screen::Ready,
       "",
       "READY · BUILD 0.9.0",
       Tone::Ok,
       "Ready to play",
       primary_button("PLAY", UiAction::Play),
       {}},
      {"update",
       Screen::Update,
       "",
       "UPDATE · 0.9.1",
       Tone::Accent,
       "Update available",
       primary_button("UPDATE", UiAction::Install),
       {"PLAY OFFLINE"}},
      {"error_server",
       Screen::ErrorServer,
       "",
       "CAN’T REACH THE SERVER",
       Tone::Danger,
       "Download stopped",
       primary_button("TRY NOW", UiAction::RetryConnection),
       {"SERVER STATUS"}},
      {"error_damaged",
       Screen::ErrorDamaged,
       "",
       "FILE STILL DAMAGED",
       Tone::Danger,
       "1 file won’t check out",
       primary_button("SEND REPORT", UiAction::SendDamagedReport),
       {"TRY AGAIN", "OPEN FOLDER"}},
      {"error_disk",
       Screen::ErrorDisk,
       "",
       "NOT ENOUGH SPACE",
       Tone::Danger,
       "Not enough disk space",
       primary_button("CHANGE FOLDER", request::PickFolder{.moves = false}),
       {"TRY AGAIN"}},
      {"problem",
       Screen::Problem,
       "",
       "CAN’T GO ON",
       Tone::Danger,
       "Something isn’t right",
       primary_button("TRY AGAIN", UiAction::RetryConnection),
       {"REPORT A BUG"}},
      {"playing",
       Screen::Playing,
       "",
       "PLAYING · BUILD 0.9.0",
       Tone::Ok,
       "Vantor is running",
       disabled_button("RUNNING…"),
       {}},
      {"self_update",
       Screen::SelfUpdate,
       "",
       "LAUNCHER UPDATE",
       Tone::Accent,
       "Updating the launcher",
       disabled_button("UPDATING…"),
       {}},
      {"ban",
       Screen::SignIn,
       "ban",
       ban_end.c_str(),
       Tone::Danger,
       "This account is banned",
       primary_button("SIGN IN", UiAction::SignIn),
       {}},
      {"ban_machine",
       Screen::SignIn,
       "ban_machine",
       "BANNED · for good",
       Tone::Danger,
       "This computer is banned",
       primary_button("SIGN IN", UiAction::SignIn),
       {}},
      {"ban_denied",
       Screen::SignIn,
       "ban_denied",
       "BANNED · for good",
       Tone::Danger,
       "This account is banned",
       primary_button("SIGN IN", UiAction::SignIn),
       {}},
      {"eac_asking",
       Screen::Ready,
       "eac_asking",
       "READY · BUILD 0.9.0",
       Tone::Ok,
       "Allow Easy Anti-Cheat",
       disabled_button("WAITING FOR PERMISSION…"),
       {}},
      {"eac_declined",
       Screen::Ready,
       "eac_declined",
       "READY · BUILD 0.9.0",
       Tone::Warn,
       "Ready to play",
       primary_button("PLAY", UiAction::Play),
       {"PLAY OFFLINE"}},
      {"eac_failed",
       Screen::Ready,
       "eac_failed",
       "READY · BUILD 0.9.0",
       Tone::Warn,
       "Ready to play",
       primary_button("PLAY", UiAction::Play),
       {"PLAY OFFLINE"}},
      {"eac_damaged",
       Screen::Ready,
       "eac_damaged",
       "REPAIR NEEDED · BUILD 0.9.0",
       Tone::Warn,
       "Easy Anti-Cheat needs a repair",
       primary_button("VERIFY FILES", UiAction::Verify),
       {"PLAY OFFLINE"}},
      // What others can change, and the starts it stopped: each page offers what helps.
      {"others_folder",
       Screen::Ready,
       "others_folder",
       "NOT SAFE TO START · BUILD 0.9.0",
       Tone::Danger,
       "Others can change the game",
       primary_button("VERIFY FILES", UiAction::Verify),
       {}},
      {"their_folder",
       Screen::Ready,
       "their_folder",
       "NOT SAFE TO START · BUILD 0.9.0",
       Tone::Danger,
       "Another user’s folder is in the game",
       primary_button("SET IT ASIDE", UiAction::SetAside),
       {}},
      {"their_folder_stuck",
       Screen::Update,
       "their_folder_stuck",
       "NOT SAFE TO START · BUILD 0.9.0",
       Tone::Danger,
       "Another user’s folder is in the game",
       primary_button("MOVE VANTOR", request::PickFolder{.moves = true}),
       {"CHECK AGAIN"}},
      {"their_folder_closed",
       Screen::Ready,
       "their_folder_closed",
       "NOT SAFE TO START · BUILD 0.9.0",
       Tone::Danger,
       "Another user’s folder is in the game",
       primary_button("MOVE VANTOR", request::PickFolder{.moves = true}),
       {"CHECK AGAIN"}},
      {"their_file",
       Screen::Problem,
       "their_file",
       "NOT SAFE TO START · BUILD 0.9.0",
       Tone::Danger,
       "Another user’s file is in the game",
       primary_button("SET IT ASIDE", UiAction::SetAside),
       {}},
      {"their_link",
       Screen::Ready,
       "their_link",
       "NOT SAFE TO START · BUILD 0.9.0",
       Tone::Danger,
       "Another user’s link is in the game",
       primary_button("SET IT ASIDE", UiAction::SetAside),
       {}},
      // The player takes the folder away in their file manager, then the check runs again.
      {"too_deep",
       Screen::Ready,
       "too_deep",
       "NOT SAFE TO START · BUILD 0.9.0",
       Tone::Danger,
       "A folder lies too deep to check",
       primary_button("CHECK AGAIN", request::LookAgain{.with_service = true}),
       {"OPEN FOLDER"}},
      // The page the repair after SET IT ASIDE ends on says where it went.
      {"set_aside_done",
       Screen::Ready,
       "set_aside_done",
       "READY · BUILD 0.9.0",
       Tone::Ok,
       "Ready to play",
       primary_button("PLAY", UiAction::Play),
       {}},
      {"open_drive",
       Screen::Ready,
       "open_drive",
       "NOT SAFE TO START · BUILD 0.9.0",
       Tone::Danger,
       "This drive lets others change the game",
       primary_button("MOVE VANTOR", request::PickFolder{.moves = true}),
       {"CHECK AGAIN"}},
      {"not_started",
       Screen::Ready,
       "not_started",
       "NOT STARTED · BUILD 0.9.0",
       Tone::Danger,
       "Vantor didn’t start",
       primary_button("VERIFY FILES", UiAction::Verify),
       {}},
      {"not_started_drive",
       Screen::Ready,
       "not_started_drive",
       "NOT STARTED · BUILD 0.9.0",
       Tone::Danger,
       "Vantor didn’t start",
       primary_button("MOVE VANTOR", request::PickFolder{.moves = true}),
       {"PLAY"}},
      {"offline_refused",
       Screen::Problem,
       "offline_refused",
       "CAN’T GO ON",
       Tone::Danger,
       "Vantor didn’t start",
       primary_button("VERIFY FILES", UiAction::Verify),
       {"REPORT A BUG"}},
      {"rollback",
       Screen::Update,
       "rollback",
       "UPDATE · 0.9.1",
       Tone::Accent,
       "Back to build 0.9.1",
       primary_button("UPDATE", UiAction::Install),
       {"PLAY OFFLINE"}},
      {"deletion",
       Screen::Ready,
       "deletion",
       "READY · BUILD 0.9.0",
       Tone::Ok,
       "Ready to play",
       primary_button("PLAY", UiAction::Play),
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // true is the tray argument; only the downloading line depends on it.
    const MainView v = build_main_view(sample(c.screen, c.variant), kNow, true);
    EXPECT_EQ(v.eyebrow, c.eyebrow);
    EXPECT_EQ(v.eyebrow_tone, c.tone);
    EXPECT_EQ(v.heading, c.heading);
    EXPECT_EQ(v.primary, c.primary);
    EXPECT_EQ(labels(v.buttons), c.buttons);
  }
  // The set-aside page also carries a move note that starts by naming whose folder was set aside.
  const MainView set_aside = build_main_view(sample(Screen::Ready, "set_aside_done"), kNow, true);
  ASSERT_TRUE(set_aside.move_note.has_value());
  EXPECT_TRUE(set_aside.move_note->text.starts_with("The launcher set aside wren's folder "))
      << set_aside.move_note->text;
}

// REPAIR NEEDED counts what it fetches and what it only reads, each on its own, and the card says
// only what is true of the folder as it stands: files that aren't as recorded weren't checked, and
// a copy of which no file stands as recorded (made by hand) wasn't checked at all.
TEST(BuildMainView, ARepairCountsWhatItFetchesAndWhatItReadsAndWhatWasChecked) {
  // The repair sample with fetch and check counts varied. The heading counts each side separately:
  // fetch only gives "N files need to fix", check only gives "N files to check", and both give "1
  // file to fix · 610 to check". Checked is what remains of 1,882 files: 1,882 - 1 - 610 = 1,271,
  // and 1,882 - 329 = 1,553. When fetch and check cover every file, as in 0 + 1,882 and 1 + 1,881,
  // checked is 0 and the last check reads "Not since changed".
  const EngineState base = sample(Screen::Update, "repair_check");
  // The age of the sample's last full check, expected whenever some file stays checked.
  const std::string last_check = age_text(base.last_full_check, kNow);
  const struct {
    const char* name;
    std::uint64_t fetch;
    std::uint64_t check;
    std::string heading;
    std::string checked;
    std::string last_check;
  } cases[] = {
      {"one missing, others only to read", 1, 610, "1 file to fix · 610 to check", "1,271", last_check},
      {"missing files only", 329, 0, "329 files need to fix", "1,553", last_check},
      {"a copy made by hand", 0, 1'882, "1,882 files to check", "0", "Not since changed"},
      {"a copy made by hand, one file missing", 1, 1'881, "1 file to fix · 1,881 to check", "0", "Not since changed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EngineState state = base;
    // remote_build is dereferenced without a check; the repair_check sample always carries one.
    state.remote_build->fetch_files = c.fetch;
    state.remote_build->check_files = c.check;
    const MainView v = build_main_view(state, kNow, true);
    EXPECT_EQ(v.eyebrow, "REPAIR NEEDED");
    EXPECT_EQ(v.heading, c.heading);
    EXPECT_EQ(v.checked.text, c.checked);
    EXPECT_EQ(v.last_check.text, c.last_check);
  }
}

// While a finding of what others can change stands, nothing says ready, nothing offers PLAY or a
// run the finding stops every time, and every sentence is true of what was done: the problem page
// says what the run changed before it stopped, never "Nothing was changed" after it closed a folder.
TEST(BuildMainView, WhatOthersCanChangeIsNeverReadyAndOffersOnlyWhatHelps) {
  using Kind = OpenFinding::Kind;
  const std::string theirs = "The folder /home/rook/Games/Vantor/data/small belongs to wren.";
  const struct {
    const char* name;
    Screen screen;
    OpenFinding found;
    std::string changes;  // what the job that stopped changed
    std::string detail;
  } cases[] = {
      {"on PLAY's page",
       Screen::Ready,
       {.kind = Kind::TheirFolder, .text = theirs, .can_set_aside = true},
       "",
       "Installed in /home/rook/Games/Vantor · 7.42 GB"},
      {"instead of REPAIR, which it would stop",
       Screen::Update,
       {.kind = Kind::TheirFolder, .text = theirs, .can_set_aside = true},
       "",
       "Installed in /home/rook/Games/Vantor · 7.42 GB"},
      {"after the run that closed data",
       Screen::Problem,
       {.kind = Kind::TheirFolder, .text = theirs, .can_set_aside = true},
       "The launcher closed data to other users; nothing else was changed.",
       "The launcher closed data to other users; nothing else was changed."},
      {"after a run that changed nothing",
       Screen::Problem,
       {.kind = Kind::Drive, .text = theirs},
       "",
       "Nothing was changed on this PC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A Problem row starts from the ready sample and only then takes the Problem screen, so
    // everything but the screen is the ready state's.
    EngineState state = sample(c.screen == Screen::Problem ? Screen::Ready : c.screen);
    state.screen = c.screen;
    state.problem = c.found.text;
    state.problem_changes = c.changes;
    // With a finding of what others can change, every page says NOT SAFE TO START with the finding
    // as the line, has no link, and offers neither PLAY OFFLINE nor a REPAIR primary. On the
    // problem page the detail is what the stopped run changed, or "Nothing was changed on this PC"
    // when it changed nothing. Ready and update keep the install folder and size.
    state.open_to_others = c.found;
    const MainView v = build_main_view(state, kNow, true);
    EXPECT_EQ(v.eyebrow, "NOT SAFE TO START · BUILD 0.9.0");
    EXPECT_EQ(v.line, c.found.text);
    EXPECT_EQ(v.detail, c.detail);
    EXPECT_FALSE(v.link.has_value());
    for (const ViewAction& b : v.buttons) EXPECT_NE(b.label, "PLAY OFFLINE");
    EXPECT_NE(v.primary.label, "REPAIR");
  }

  // A folder of the player's own: a run closes it, so REPAIR stays on the update page, without PLAY.
  EngineState update = sample(Screen::Update);
  // The player's own folder: the update page keeps UPDATE, whose run closes it, puts the finding
  // in the detail and offers no secondary buttons.
  update.open_to_others = {.kind = Kind::OwnFolder, .text = "Other users can change data."};
  MainView v = build_main_view(update, kNow, true);
  EXPECT_EQ(v.primary, primary_button("UPDATE", UiAction::Install));
  EXPECT_EQ(v.detail, "Other users can change data.");
  EXPECT_EQ(labels(v.buttons), std::vector<std::string>{});

  // A job under way, or the game running, keeps its own page; a check under way offers nothing.
  EngineState playing = sample(Screen::Playing);
  playing.open_to_others = update.open_to_others;
  EXPECT_EQ(build_main_view(playing, kNow, true).heading, "Vantor is running");
  EngineState busy = sample(Screen::Ready, "their_folder");
  busy.busy = true;
  EXPECT_EQ(build_main_view(busy, kNow, true).primary, disabled_button("CHECKING…"));

  // A folder around the install folder that others can change: a move would start from it, so
  // only another folder helps.
  EngineState around = sample(Screen::Ready);
  // A folder around the install folder: the cure is CHANGE FOLDER without moving (moves false),
  // since a move would start from that folder.
  around.open_to_others = {.kind = Kind::Around, .text = "Other users of this computer can change /srv/games."};
  v = build_main_view(around, kNow, true);
  EXPECT_EQ(v.heading, "Others can change the game’s folder");
  EXPECT_EQ(v.primary, primary_button("CHANGE FOLDER", request::PickFolder{.moves = false}));

  // Nothing is installed yet: only another folder helps, and the page says so.
  EngineState fresh = sample(Screen::Problem, "their_folder_stuck");
  // With nothing installed, the eyebrow drops the build and the cure is again CHANGE FOLDER
  // without moving.
  fresh.installed = false;
  fresh.installed_version.clear();
  v = build_main_view(fresh, kNow, true);
  EXPECT_EQ(v.eyebrow, "NOT SAFE TO START");
  EXPECT_EQ(v.primary, primary_button("CHANGE FOLDER", request::PickFolder{.moves = false}));
}

// A file another user can change, or a link leading out of the game's folders, found by the quick
// check or the walk: no page offers PLAY or PLAY OFFLINE (ready, offline, REPAIR NEEDED), each says
// what was found and offers the cure that works for it.
TEST(BuildMainView, AnEntryOthersCanChangeOffersNoStartOnAnyPageOnlyItsCure) {
  using Kind = OpenFinding::Kind;
  // Which page a case is drawn on; RepairNeeded is drawn on the Update screen set up below.
  enum class Page { Ready, Offline, RepairNeeded };
  // A link among the game's folders that can be set aside and that a repair removes. The copies
  // below clear one flag each to change which cure is offered.
  const OpenFinding link{.kind = Kind::Link,
                         .text = "Your link /home/rook/Games/Vantor/data/small is among the game's folders.",
                         .place = "data/small",
                         .can_set_aside = true,
                         .repair_removes = true};
  OpenFinding stuck_link = link;
  stuck_link.can_set_aside = false;
  // Among the game's folders, but on the way to no listed file: a repair leaves it where it is.
  OpenFinding link_off_the_way = link;
  link_off_the_way.place = "data/mods";
  link_off_the_way.repair_removes = false;
  const OpenFinding own_file{.kind = Kind::OwnFile,
                             .text = "Other users of this computer can change your file data/world.pak.",
                             .place = "data/world.pak"};
  const OpenFinding their_file{.kind = Kind::TheirFile,
                               .text = "The game's file data/world.pak belongs to wren.",
                               .place = "data/world.pak",
                               .owner = "wren",
                               .can_set_aside = true};
  // An empty heading means the repair page keeps its own heading and the finding moves to the
  // detail. A link offers SET IT ASIDE, with REPAIR beside it only when a repair removes the link.
  // One that cannot be set aside gets CHECK AGAIN with the service and OPEN FOLDER. The player's
  // own file gets VERIFY FILES, or REPAIR on the repair page. Another user's file gets SET IT
  // ASIDE.
  const struct {
    const char* name;
    OpenFinding found;
    Page page;
    std::string heading;  // empty: the repair page's own
    ViewButton primary;
    std::vector<std::string> buttons;
  } cases[] = {
      {"a link on PLAY's page",
       link,
       Page::Ready,
       "A link is among the game’s folders",
       primary_button("SET IT ASIDE", UiAction::SetAside),
       {"REPAIR"}},
      {"a link offline",
       link,
       Page::Offline,
       "A link is among the game’s folders",
       primary_button("SET IT ASIDE", UiAction::SetAside),
       {"REPAIR"}},
      {"a link on the way to files to repair",
       link,
       Page::RepairNeeded,
       "A link is among the game’s folders",
       primary_button("SET IT ASIDE", UiAction::SetAside),
       {"REPAIR"}},
      {"a link on the way to no listed file",
       link_off_the_way,
       Page::Ready,
       "A link is among the game’s folders",
       primary_button("SET IT ASIDE", UiAction::SetAside),
       {}},
      {"a link that can't be set aside",
       stuck_link,
       Page::Ready,
       "A link is among the game’s folders",
       primary_button("CHECK AGAIN", request::LookAgain{.with_service = true}),
       {"OPEN FOLDER"}},
      {"the player's open file",
       own_file,
       Page::Ready,
       "Others can change a file of yours",
       primary_button("VERIFY FILES", UiAction::Verify),
       {}},
      {"the player's open file offline",
       own_file,
       Page::Offline,
       "Others can change a file of yours",
       primary_button("VERIFY FILES", UiAction::Verify),
       {}},
      {"the player's open file among files to repair",
       own_file,
       Page::RepairNeeded,
       "",
       primary_button("REPAIR", UiAction::Install),
       {}},
      {"a group-mate's listed file to repair",
       their_file,
       Page::RepairNeeded,
       "Another user’s file is in the game",
       primary_button("SET IT ASIDE", UiAction::SetAside),
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EngineState state = sample(c.page == Page::RepairNeeded ? Screen::Update : Screen::Ready);
    state.offline = c.page == Page::Offline;
    // The remote build equals the installed one and has a file to fetch, which is how these tests
    // reach the REPAIR NEEDED page rather than an update.
    if (c.page == Page::RepairNeeded) {
      state.remote_build->version = state.installed_version;
      state.remote_build->fetch_files = 1;
    }
    state.open_to_others = c.found;
    const MainView v = build_main_view(state, kNow, true);
    // Cases with a heading of their own take the finding as the line; the repair page's own
    // heading keeps its line and shows the finding as the detail.
    if (!c.heading.empty()) {
      EXPECT_EQ(v.heading, c.heading);
      EXPECT_EQ(v.line, c.found.text);
    } else {
      EXPECT_EQ(v.detail, c.found.text);
    }
    EXPECT_EQ(v.primary, c.primary);
    EXPECT_EQ(labels(v.buttons), c.buttons);
  }
}

// PLAY's refusals say what stops the game, never under "Ready to play"; PLAY OFFLINE refused on
// the problem page shows there too, with what the job before it stopped on.
TEST(BuildMainView, ARefusedStartSaysWhatStopsTheGame) {
  // The not_started sample's line says why the start was refused and what VERIFY FILES does. No
  // link is shown because VERIFY FILES is already the primary.
  const MainView link = build_main_view(sample(Screen::Ready, "not_started"), kNow, true);
  EXPECT_EQ(link.line,
            "bin/vantor is a link, so the launcher won't start the game with it: a link can lead anywhere. VERIFY "
            "FILES replaces it with the game's own file.");
  EXPECT_FALSE(link.link.has_value()) << "VERIFY FILES is the big button already";

  // Offline with a failed start whose cure is to play again: the page says the game didn't start,
  // PLAY OFFLINE stays the primary and TRY NOW goes online.
  EngineState offline = sample(Screen::Ready);
  offline.offline = true;
  offline.launch =
      launch_notice::Failed{.text = "The game couldn't be started (no memory).", .cure = StartCure::PlayAgain};
  const MainView again = build_main_view(offline, kNow, true);
  EXPECT_EQ(again.heading, "Vantor didn’t start");
  EXPECT_EQ(again.primary, primary_button("PLAY OFFLINE", UiAction::PlayOffline));
  EXPECT_EQ(labels(again.buttons), std::vector<std::string>{"TRY NOW"});

  // PLAY OFFLINE refused on REPAIR NEEDED: the page of its own, with what its sentence names.
  const MainView repair = build_main_view(sample(Screen::Update, "repair_offline_refused"), kNow, true);
  EXPECT_EQ(repair.heading, "Vantor didn’t start");
  EXPECT_EQ(repair.line, "bin/vantor is missing. Use VERIFY FILES.");
  EXPECT_EQ(repair.primary, primary_button("VERIFY FILES", UiAction::Verify));
  EXPECT_EQ(labels(repair.buttons), std::vector<std::string>{});

  // A refused PLAY OFFLINE on the problem page shows the refusal as the line and the earlier job's
  // problem in a bullets panel. The detail says nothing was changed.
  const EngineState refused = sample(Screen::Problem, "offline_refused");
  const MainView problem = build_main_view(refused, kNow, true);
  EXPECT_EQ(problem.line, "bin/vantor has lost its run permission. Use VERIFY FILES.");
  EXPECT_EQ(problem.panel, ViewPanel(panel::Bullets{"WHAT STOPPED THE LAST JOB", {refused.problem}}));
  EXPECT_EQ(problem.detail, "Nothing was changed on this PC");
}

// The buttons a page's sentences name, in their own capitals; a button named as the step after
// another (", then PLAY again") is the next page's.
std::vector<std::string> named_buttons(std::string text) {
  // Searched longest first: a match is blanked out below, so PLAY cannot be found again inside
  // PLAY OFFLINE, nor TRY AGAIN inside something longer.
  static const std::vector<std::string> kLabels = {"INSTALL AGAIN HERE",
                                                   "PLAY OFFLINE",
                                                   "VERIFY FILES",
                                                   "MOVE VANTOR",
                                                   "SET IT ASIDE",
                                                   "CHANGE FOLDER",
                                                   "CHECK AGAIN",
                                                   "LOOK AGAIN",
                                                   "TRY AGAIN",
                                                   "TRY NOW",
                                                   "REPAIR",
                                                   "UPDATE",
                                                   "PLAY"};  // longest first, so that PLAY isn't found in PLAY OFFLINE
  std::vector<std::string> named;
  for (const std::string& label : kLabels) {
    // After each match the label is overwritten with '#' of the same length, so the next find from
    // the same place moves past it and shorter labels cannot match inside it. text is a copy, so
    // the caller's string is untouched.
    for (std::size_t at = text.find(label); at != std::string::npos; at = text.find(label, at)) {
      // A label right after ", then " is the next page's step and is not counted. For example,
      // "Use VERIFY FILES, then PLAY again." names VERIFY FILES only.
      if (!text.substr(0, at).ends_with(", then ")) named.push_back(label);
      text.replace(at, label.size(), std::string(label.size(), '#'));
    }
  }
  return named;
}

// The primary counts only when it has an action, so a disabled primary such as CHECKING… offers
// nothing; the link's label counts as well.
std::vector<std::string> shown_buttons(const MainView& v) {
  std::vector<std::string> shown = labels(v.buttons);
  if (v.primary.action) shown.push_back(v.primary.label);
  if (v.link) shown.push_back(v.link->label);
  return shown;
}

// PLAY and PLAY OFFLINE refused, or Easy Anti-Cheat's step refused, on every page they can be
// pressed from: what the page says names only buttons the page shows.
TEST(BuildMainView, EveryRefusedStartNamesOnlyButtonsItsPageShows) {
  // The REPAIR NEEDED page: the same build as installed with one file to fetch, as in the entry
  // test above.
  const auto repair_offer = [] {
    EngineState s = sample(Screen::Update);
    s.remote_build->version = s.installed_version;
    s.remote_build->fetch_files = 1;
    return s;
  };
  const auto required_update = [] {
    EngineState s = sample(Screen::Update);
    s.remote_build->required = true;
    return s;
  };
  const auto offline = [] {
    EngineState s = sample(Screen::Ready);
    s.offline = true;
    return s;
  };
  // The problem page with a problem text of its own, so the refusals are drawn over an earlier
  // job's stop.
  const auto problem = [] {
    EngineState s = sample(Screen::Ready);
    s.screen = Screen::Problem;
    s.problem = "The download server answered 500.";
    return s;
  };
  const struct {
    const char* name;
    std::function<EngineState()> page;
  } pages[] = {{"ready", [] { return sample(Screen::Ready); }},
               {"ready offline", offline},
               {"REPAIR NEEDED", repair_offer},
               {"update", [] { return sample(Screen::Update); }},
               {"required update", required_update},
               {"CAN'T GO ON", problem}};
  const std::string own_folder =
      "Other users of this computer can change what the folder /home/rook/Games/Vantor/data holds, so the launcher "
      "won't start the game from it. VERIFY FILES closes it to them and checks every file again.";
  const struct {
    const char* name;
    std::function<void(EngineState&)> refuse;
  } refusals[] = {
      {"a file missing",
       [](EngineState& s) {
         s.launch =
             launch_notice::Failed{.text = "bin/vantor is missing. Use VERIFY FILES.", .cure = StartCure::Verify};
       }},
      {"the game not installed",
       [](EngineState& s) {
         s.launch = launch_notice::Failed{.text = std::string(kGameNotInstalledText), .cure = StartCure::Verify};
       }},
      {"a drive that runs no programs",
       [](EngineState& s) {
         s.launch = launch_notice::Failed{
             .text =
                 "The drive /media/rook/usb doesn't let programs run (it is mounted noexec), so Vantor can't "
                 "start from it. Use MOVE VANTOR to take the game to another drive, or have this one mounted "
                 "without noexec.",
             .cure = StartCure::Move};
       }},
      {"a start that failed",
       [](EngineState& s) {
         s.launch =
             launch_notice::Failed{.text = "The game couldn't be started (no memory).", .cure = StartCure::PlayAgain};
       }},
      {"a folder of the player's open to others",
       [&](EngineState& s) {
         // The player's own open folder is set both as the standing finding and as the failed
         // start's text, as a refused start after such a finding would leave them.
         s.open_to_others = {.kind = OpenFinding::Kind::OwnFolder, .text = own_folder, .place = "data"};
         s.launch = launch_notice::Failed{.text = own_folder, .cure = StartCure::Verify};
       }},
      {"Easy Anti-Cheat's files damaged",
       [](EngineState& s) {
         // The ", then PLAY again" here is skipped by named_buttons, so this row only needs VERIFY
         // FILES on the page.
         s.eac = eac_state::Blocked{
             "EasyAntiCheat/Settings.json is damaged: it isn't the file this build was published with, so it was not "
             "started. Use VERIFY FILES, then PLAY again."};
       }},
      {"Easy Anti-Cheat declined", [](EngineState& s) { s.eac = eac_state::Declined{}; }},
      {"Easy Anti-Cheat failed", [](EngineState& s) { s.eac = eac_state::Failed{"the setup ended with code 5"}; }},
  };
  // Each of the six pages meets each of the eight refusals, 48 views in all. A label named in the
  // line or the detail must be among the shown buttons.
  for (const auto& page : pages) {
    for (const auto& refusal : refusals) {
      SCOPED_TRACE(std::string(refusal.name) + " on " + page.name);
      EngineState state = page.page();
      refusal.refuse(state);
      const MainView v = build_main_view(state, kNow, true);
      const std::vector<std::string> shown = shown_buttons(v);
      // Line and detail are joined with a space, so a label cannot be formed across their
      // boundary.
      for (const std::string& named : named_buttons(v.line + " " + v.detail)) {
        EXPECT_NE(std::ranges::find(shown, named), shown.end())
            << named << " isn't on the page: " << v.line << " / " << v.detail;
      }
    }
  }
}

// The line and detail of each sample, word for word. Then the ban's appeal link, and the progress
// block of the downloading, paused, verifying, server-error and launcher-update samples.
TEST(BuildMainView, LinesDetailsAndProgressOfTheSamples) {
  const struct {
    const char* name;
    Screen screen;
    const char* variant;
    const char* line;
    const char* detail;
  } cases[] = {
      {"install", Screen::Install, "",
       "Build 0.9.0 · 7.42 GB · 1,882 files. Every file is checked against the server as it lands.",
       "Downloads from the game server over HTTPS"},
      {"moving", Screen::Preparing, "moving",
       "The game’s files are going to /media/rook/Games/Vantor. You can play once every file is there.",
       "From /home/rook/Games/Vantor"},
      {"moving_cut_short", Screen::Preparing, "moving_cut_short",
       "A move to /media/rook/Games/Vantor was cut short. The launcher finishes it, or puts the game back where it "
       "was.",
       ""},
      {"move_waiting", Screen::ErrorDamaged, "move_waiting",
       "The game was moved to /media/rook/Games/Vantor, but it can't be reached now. Connect it and start the "
       "launcher again to finish the move.",
       "Nothing is downloaded while it waits."},
      {"game_folder_missing", Screen::Install, "game_folder_missing",
       "Vantor’s folder is /media/rook/Games/Vantor, which isn’t there now. If it’s on a drive, connect the drive, "
       "then press LOOK AGAIN. INSTALL AGAIN HERE downloads the whole game into that folder instead.",
       "Nothing is downloaded until you choose."},
      {"game_folder_above", Screen::Install, "game_folder_above",
       "Vantor’s folder is /home/rook/drive/Games/Vantor, which isn’t there now, nor is the folder it’s in. If it’s "
       "on a drive, connect the drive, then press LOOK AGAIN. CHANGE FOLDER installs the game somewhere else.",
       "Nothing is downloaded until you choose."},
      {"game_folder_different", Screen::Install, "game_folder_different",
       "Vantor was installed in /media/rook/Games/Vantor, but the folder there now has neither the launcher’s mark "
       "nor its records. If the game is on a drive that isn’t connected, connect it, then press LOOK AGAIN. If the "
       "game is in this folder, USE THIS FOLDER checks the files there and fetches what is missing.",
       "Nothing is downloaded until you choose."},
      {"game_folder_different_empty", Screen::Install, "game_folder_different_empty",
       "Vantor was installed in /media/rook/Games/Vantor, but the folder there now is empty: it has neither the "
       "launcher’s mark nor any of the game’s files. If the game is on a drive that isn’t connected, connect it, "
       "then press LOOK AGAIN. INSTALL AGAIN HERE downloads the whole game into this folder instead.",
       "Nothing is downloaded until you choose."},
      {"game_folder_new", Screen::Install, "game_folder_new",
       "Vantor’s folder is /media/rook/Games/Vantor, which isn’t there now. If it’s on a drive, connect the drive, "
       "then press LOOK AGAIN. INSTALL HERE downloads the whole game into that folder instead.",
       "Nothing is downloaded until you choose."},
      // The list was asked for: the press says what it downloads.
      {"game_folder_empty", Screen::Install, "game_folder_empty",
       "Vantor’s folder is /home/rook/usb, which is empty now. If the game is on a drive that isn’t connected, "
       "connect it, then press LOOK AGAIN. INSTALL HERE downloads the whole game, 7.42 GB, into this folder "
       "instead.",
       "Nothing is downloaded until you choose."},
      {"game_folder_no_game", Screen::Install, "game_folder_no_game",
       "Vantor’s folder is /home/rook/usb, which holds none of the game’s files now. If the game is on a drive "
       "that isn’t connected, connect it, then press LOOK AGAIN. INSTALL HERE downloads the whole game, 7.42 GB, "
       "into this folder instead.",
       "Nothing is downloaded until you choose."},
      {"install_check", Screen::Install, "install_check",
       "Build 0.9.0 · 7.42 GB · 1,882 files. 1,870 of them are in this folder already: they’re read first "
       "(7.42 GB) and downloaded only if they don’t match the server’s checksums. The rest are checked as they "
       "land.",
       "Downloads from the game server over HTTPS"},
      {"repair_check", Screen::Update, "repair_check",
       "1,882 files aren’t as the launcher recorded them (copied, restored or touched by another program): "
       "they’re read first (7.42 GB) and downloaded only if they don’t match the server’s checksums. Nothing "
       "else is downloaded.",
       "You have 0.9.0"},
      {"repair_check_some", Screen::Update, "repair_check_some",
       "3 files changed or went missing on this PC since the last check. Repair downloads them again (186 MB). "
       "Another 1,879 aren’t as the launcher recorded them: they’re read first (7.24 GB) and downloaded only if "
       "they don’t match the server’s checksums.",
       "You have 0.9.0"},
      {"update_check", Screen::Update, "update_check",
       "Build 0.9.1 · 412 MB · 46 files changed. Another 1,204 aren’t as the launcher recorded them: they’re read "
       "first (2.00 GB) and downloaded only if they don’t match the server’s checksums. Online play needs the new "
       "build.",
       "You have 0.9.0"},
      {"repairing", Screen::Repairing, "",
       "They didn’t match the server’s checksum, so they’re downloading again (186 MB).", ""},
      {"ready", Screen::Ready, "", "All 1,882 files match the server. Checked 2 min ago.",
       "Installed in /home/rook/Games/Vantor · 7.42 GB"},
      {"update", Screen::Update, "", "Build 0.9.1 · 412 MB · 46 files changed. Online play needs the new build.",
       "You have 0.9.0"},
      {"rollback", Screen::Update, "rollback",
       "Build 0.9.2 was taken back; 0.9.1 is the current one. 412 MB · 46 files changed. Online play needs that "
       "build.",
       "You have 0.9.2"},
      {"error_server", Screen::ErrorServer, "",
       "The download server isn’t answering. Your 62% is kept, and the launcher tries again by itself in 0:12.", ""},
      {"error_damaged", Screen::ErrorDamaged, "",
       "bin/vantor.exe failed its checksum 3 times. The server’s copy may be broken. Send a report and it gets "
       "replaced.",
       "The report holds the log and the file’s checksum, nothing else"},
      {"error_disk", Screen::ErrorDisk, "",
       "Vantor needs 7.42 GB on /mnt/games, and there’s 2.10 GB free. Free up space or pick another drive.", ""},
      {"eac_damaged", Screen::Ready, "eac_damaged",
       "Its files didn’t pass the check that comes before every online start, so Vantor wasn’t started. VERIFY "
       "FILES reads every file again and downloads what is wrong.",
       "EasyAntiCheat/EasyAntiCheat_EOS_Setup.exe is damaged: it isn't the file this build was published with, so it "
       "was not started. Use VERIFY FILES, then PLAY again."},
      {"ban", Screen::SignIn, "ban", "You can appeal once, on the support page.",
       "Reason: Cheating: aim assistance in three matches"},
      {"ban_machine", Screen::SignIn, "ban_machine",
       "The ban is on this computer, whatever account signs in. Your appeal is in and is being looked at.",
       "Reason: Ban evasion"},
      {"ban_denied", Screen::SignIn, "ban_denied", "Your appeal was looked at and denied; the ban stands.",
       "Reason: Cheating: wallhack"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MainView v = build_main_view(sample(c.screen, c.variant), kNow, true);
    EXPECT_EQ(v.line, c.line);
    EXPECT_EQ(v.detail, c.detail);
  }

  const EngineState banned = sample(Screen::SignIn, "ban");
  const MainView ban = build_main_view(banned, kNow, true);
  // The appeal link comes from the sample's document. The ban page's link button carries that
  // address as an OpenLink request, and the machine ban has no link at all.
  ASSERT_TRUE(appeal_link(*banned.document).has_value());
  EXPECT_EQ(ban.link, (ViewAction{"APPEAL ON THE SUPPORT PAGE", request::OpenLink{*appeal_link(*banned.document)}}));
  EXPECT_EQ(build_main_view(sample(Screen::SignIn, "ban_machine"), kNow, true).link, std::nullopt);

  // The progress fields are the amounts line, the current file, the file count, the tone and the
  // percent; 4.61 of 7.42 GB is about 62 percent.
  const MainView down = build_main_view(sample(Screen::Downloading), kNow, true);
  EXPECT_EQ(down.progress, (ViewProgress{"4.61 of 7.42 GB · 38.6 MB/s · about 1 min 13 s left", "maps/canal.pak",
                                         "1,166 of 1,882 files", Tone::Accent, 62}));
  const MainView paused = build_main_view(sample(Screen::Paused), kNow, true);
  EXPECT_EQ(paused.progress, (ViewProgress{"4.61 of 7.42 GB downloaded", "maps/canal.pak · stopped at 71%",
                                           "1,166 of 1,882 files", Tone::Muted, 62}));
  const MainView verify = build_main_view(sample(Screen::Verifying), kNow, true);
  EXPECT_EQ(verify.progress, (ViewProgress{"4.70 of 7.42 GB read", "textures/weapons_02.pak · OK",
                                           "1,204 of 1,882 files checked · 0 damaged", Tone::Accent, 63}));
  const MainView stopped = build_main_view(sample(Screen::ErrorServer), kNow, true);
  EXPECT_EQ(stopped.progress,
            (ViewProgress{"4.61 of 7.42 GB · stopped", "Timed out after 10 s · 4th try", "", Tone::Danger, 62}));
  const MainView update = build_main_view(sample(Screen::SelfUpdate), kNow, true);
  EXPECT_EQ(update.progress, (ViewProgress{"Launcher 1.0.15 → 1.1.0", "", "", Tone::Accent, 40}));
}

// Stats, account card and panels. The ready page shows full counts, an online server with its
// ping, the account, unlocked navigation, VERIFY FILES as the link and four release notes. Signed
// out, navigation is locked and the server reads NOT CHECKED. Repair and damaged states change the
// damaged stat, and the disk error and install pages show a folder panel with need and free space.
TEST(BuildMainView, StatsPanelsAndTheAccountCard) {
  const MainView ready = build_main_view(sample(Screen::Ready), kNow, true);
  EXPECT_EQ(ready.files, ViewStat{"1,882"});
  EXPECT_EQ(ready.checked, ViewStat{"1,882"});
  EXPECT_EQ(ready.damaged, ViewStat{"0"});
  EXPECT_EQ(ready.last_check, ViewStat{"2 min ago"});
  EXPECT_EQ(ready.server, (ViewStat{"ONLINE · 24 MS", Tone::Ok}));
  EXPECT_EQ(ready.build_text, "BUILD 0.9.0");
  EXPECT_EQ(ready.account_name, "Rook");
  EXPECT_EQ(ready.account_badge, "PLAYER");
  EXPECT_FALSE(ready.nav_locked);
  EXPECT_EQ(ready.link, (ViewAction{"VERIFY FILES", UiAction::Verify}));
  const auto* notes = std::get_if<panel::Bullets>(&ready.panel);
  ASSERT_NE(notes, nullptr);
  EXPECT_EQ(notes->title, "WHAT’S NEW IN 0.9.0");
  EXPECT_EQ(notes->items.size(), 4u);

  const MainView signed_out = build_main_view(sample(Screen::SignIn), kNow, true);
  EXPECT_EQ(signed_out.account_name, "Not signed in");
  EXPECT_EQ(signed_out.account_badge, "SIGN IN TO PLAY");
  EXPECT_TRUE(signed_out.nav_locked);
  EXPECT_TRUE(signed_out.signed_out);
  EXPECT_EQ(signed_out.server, (ViewStat{"NOT CHECKED", Tone::Muted}));
  EXPECT_EQ(signed_out.detail, "Build 0.9.0");

  const MainView repair = build_main_view(sample(Screen::Repairing), kNow, true);
  EXPECT_EQ(repair.damaged, (ViewStat{"3 · FIXING", Tone::Warn}));
  const MainView damaged = build_main_view(sample(Screen::ErrorDamaged), kNow, true);
  EXPECT_EQ(damaged.damaged, (ViewStat{"1 · FAILED 3×", Tone::Danger}));
  const auto* rows = std::get_if<panel::FileList>(&damaged.panel);
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(rows->rows.front(), (FileLine{"bin/vantor.exe", "6.1 MB", "FAILED 3×", Tone::Danger}));

  const MainView disk = build_main_view(sample(Screen::ErrorDisk), kNow, true);
  EXPECT_EQ(disk.panel,
            ViewPanel(panel::Folder{"/mnt/games/Vantor", "Needs 7.42 GB", "2.10 GB free on /mnt/games", true}));
  const MainView install = build_main_view(sample(Screen::Install), kNow, true);
  EXPECT_EQ(install.panel,
            ViewPanel(panel::Folder{"/home/rook/Games/Vantor", "Needs 7.42 GB", "212 GB free on /home", false}));
  const MainView update = build_main_view(sample(Screen::Update), kNow, true);
  EXPECT_EQ(update.files, ViewStat{"1,882 · 46 changed"});
  EXPECT_EQ(update.last_check, ViewStat{"3 h ago"});
}

TEST(BuildMainView, RepairCountsStayAtLeastOneWhenEveryFileIsDone) {
  EngineState state = sample(Screen::Repairing);
  // Every row is finished here: one fixed and two failed three times. The counts still come out as
  // one file, in the singular, never as zero.
  state.job.files = sample_installed_files(row_state::Fixed{}, row_state::Failed{3}, row_state::Failed{3});
  MainView v = build_main_view(state, kNow, true);
  EXPECT_EQ(v.eyebrow, "REPAIRING · 1 FILE");
  EXPECT_EQ(v.heading, "Fixing 1 damaged file");
  EXPECT_EQ(v.damaged.text, "1 · FIXING");
  EXPECT_TRUE(v.line.starts_with("It didn’t match the server’s checksum, so it’s downloading again")) << v.line;
}

// Only with the tray (true) may the window be closed during a download; without it the line says
// to minimise instead.
TEST(BuildMainView, OnlyTheTrayLetsTheDownloadCarryOnWithTheWindowClosed) {
  EXPECT_EQ(build_main_view(sample(Screen::Downloading), kNow, true).line,
            "You can close this window. The download carries on from the tray.");
  EXPECT_EQ(build_main_view(sample(Screen::Downloading), kNow, false).line,
            "You can minimise this window. The download carries on.");
}

// A lock-out of 125 s shows "2:05" at kNow and "0:01" at 124 s. At 125 s and later it reads "0:00"
// and SIGN IN gets its action back. Busy turns the button into the disabled SIGNING IN… whatever
// the clock says.
TEST(BuildMainView, TheLockOutClockCountsDownToZeroAndThenSignInOpens) {
  EngineState state = sample(Screen::SignIn);
  state.message = "Too many tries. Try again in {clock}.";
  state.locked_until = kNow + 125;
  const struct {
    std::int64_t now;
    const char* message;
    bool enabled;
  } cases[] = {{kNow, "Too many tries. Try again in 2:05.", false},
               {kNow + 124, "Too many tries. Try again in 0:01.", false},
               {kNow + 125, "Too many tries. Try again in 0:00.", true},
               {kNow + 999, "Too many tries. Try again in 0:00.", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.now - kNow);
    const MainView v = build_main_view(state, c.now, true);
    EXPECT_EQ(v.panel, ViewPanel(panel::SignInForm{c.message}));
    EXPECT_EQ(v.primary.action.has_value(), c.enabled);
  }
  state.busy = true;
  EXPECT_EQ(build_main_view(state, kNow, true).primary, disabled_button("SIGNING IN…"));
}

TEST(BuildMainView, BannersFollowTheirPrecedence) {
  // kNow rounded down to the hour, plus 30 days and 300 s, so the deletion time falls five minutes
  // past an hour.
  const std::int64_t deletion = kNow - kNow % 3600 + 2'592'300;
  // Applies a change to the ready sample and returns only the banner of the resulting view.
  auto with = [](auto change) {
    EngineState state = sample(Screen::Ready);
    change(state);
    return build_main_view(state, kNow, true).banner;
  };
  // Sets every banner source at once: a deletion date, maintenance, a danger notice and a launcher
  // update on offer. Each check below then removes or overrides one source to find the next in
  // line.
  auto everything = [&](EngineState& s) {
    s.account->deletion_at = deletion;
    change_document(s, [&](LauncherDocument& d) { d.maintenance = {.on = true, .message = "", .block_login = false}; });
    change_document(s, [&](LauncherDocument& d) {
      d.notices = {{.id = 1, .level = "danger", .text = "Servers restart at noon.", .until = 0}};
    });
    s.update = launcher_update::Offered{"1.1.0"};
  };
  // The precedence these checks trace: an unsigned build comes first, then a failed launcher
  // update, then the account deletion, then maintenance, then the document's notice. An update
  // offer shows alone at info level.
  EXPECT_EQ(with([](EngineState&) {}), std::nullopt);
  EXPECT_EQ(with([&](EngineState& s) {
              everything(s);
              s.unsigned_build = true;
            })->level,
            ViewBanner::kDanger);
  EXPECT_EQ(with([&](EngineState& s) {
              everything(s);
              s.update = launcher_update::Failed{"The download broke off."};
            }),
            (ViewBanner{"The download broke off.", "TRY AGAIN", UiAction::UpdateLauncher, ViewBanner::kWarn}));
  EXPECT_EQ(with(everything),
            (ViewBanner{"Your account will be deleted on " + date_text(deletion) +
                            ", 08:05 UTC. Cancel it on your account page.",
                        "ACCOUNT PAGE", request::OpenLink{*account_deletion_link(*sample(Screen::Ready).document)},
                        ViewBanner::kDanger}));
  EXPECT_EQ(with([&](EngineState& s) {
              everything(s);
              s.account->deletion_at.reset();
            }),
            (ViewBanner{"Maintenance: online play is paused for now.", std::nullopt, UiAction::UpdateLauncher,
                        ViewBanner::kWarn}));
  EXPECT_EQ(with([&](EngineState& s) {
              everything(s);
              s.account->deletion_at.reset();
              change_document(s, [&](LauncherDocument& d) { d.maintenance.on = false; });
            })->text,
            "Servers restart at noon.");
  // The info banner names both the offered launcher version and the running one.
  EXPECT_EQ(with([](EngineState& s) { s.update = launcher_update::Offered{"1.1.0"}; }),
            (ViewBanner{"Launcher 1.1.0 is out (you have 1.0.15).", "UPDATE THE LAUNCHER", UiAction::UpdateLauncher,
                        ViewBanner::kInfo}));
  // Without a website link the deletion banner has no button.
  EXPECT_EQ(with([&](EngineState& s) {
              s.account->deletion_at = deletion;
              change_document(s, [&](LauncherDocument& d) { d.links.erase("website"); });
            })->button,
            std::nullopt);
}

TEST(BuildMainView, AMovesOutcomeHasAStripOfItsOwnThatNoNoticeHides) {
  // 200 characters of 'v' make a folder name long enough to test that the note is kept whole.
  const std::string long_folder = "/media/rook/Games/" + std::string(200, 'v');
  const std::string unreachable =
      "The game was moved to " + long_folder + ", which can't be reached now. Connect it and start the launcher again.";
  const struct {
    const char* name;
    const char* variant;
    std::string note;
    std::optional<std::string> banner;  // the notice strip's text
  } cases[] = {
      {"a notice and the outcome", "folder_moved_notice", "The move to /media/rook/Games/Vantor was undone.",
       "Servers restart at 14:00 UTC for about ten minutes."},
      {"the outcome alone", "", "The move to /games/Vantor was undone.", std::nullopt},
      {"a 200-character folder name, whole", "", unreachable, std::nullopt},
      {"an update offer and the outcome", "", "The game was moved to /games/Vantor.",
       "Launcher 1.1.0 is out (you have 1.0.15)."},
      {"no outcome", "", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EngineState state = sample(Screen::Ready, c.variant);
    // Rows without a variant set the note directly; the notice variant brings its own.
    if (c.variant[0] == '\0') state.folder_note = c.note;
    // An expected banner starting with "Launcher" is produced by offering an update, showing that
    // the offer and the move note appear side by side.
    if (c.banner && c.banner->starts_with("Launcher")) state.update = launcher_update::Offered{"1.1.0"};
    const MainView v = build_main_view(state, kNow, true);
    EXPECT_EQ(v.banner ? std::optional(v.banner->text) : std::nullopt, c.banner);
    if (c.note.empty()) {
      EXPECT_EQ(v.move_note, std::nullopt);
    } else {
      EXPECT_EQ(v.move_note, (ViewBanner{.text = c.note, .level = ViewBanner::kInfo}));
    }
  }
  // The long-folder sample's note has the same length as the unreachable sentence built above
  // around the 200-character name.
  EXPECT_EQ(sample(Screen::Ready, "folder_moved_long").folder_note.size(), unreachable.size());
}

// A move that waits for a folder while the game plays from the other one says so in its note at
// every start, with the way out beside it (IT'S GONE, or FORGET THAT FOLDER for a folder that is
// there but can't be used); the page itself is the game's as usual. A note that isn't the wait's
// own has no button.
TEST(BuildMainView, AMoveThatWaitsWhileTheGamePlaysOffersItsWayOutInItsNote) {
  const struct {
    const char* name;
    SettledMove::WaitReason why;
    bool note_is_the_waits;
    std::optional<std::string> button;
  } cases[] = {
      {"the old drive out", SettledMove::WaitReason::Unreachable, true, "IT’S GONE"},
      {"the old folder open to others", SettledMove::WaitReason::Refused, true, "FORGET THAT FOLDER"},
      {"what is left can't be deleted", SettledMove::WaitReason::LeftBehind, true, "FORGET THAT FOLDER"},
      {"another note since", SettledMove::WaitReason::Unreachable, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EngineState state = sample(Screen::Ready, "move_old_waits");
    // The waiting reason picks the way out: an unreachable old drive gives IT'S GONE, while a
    // refused folder or leftovers give FORGET THAT FOLDER. Either way the action asks first.
    state.move_wait_while_playing->why = c.why;
    // A note that is not the wait's own replaces folder_note, and the note then shows without a
    // button.
    if (!c.note_is_the_waits) state.folder_note = "The game was moved to /home/rook/Games/Vantor.";
    const MainView v = build_main_view(state, kNow, true);
    EXPECT_EQ(v.eyebrow, build_main_view(sample(Screen::Ready), kNow, true).eyebrow) << "the game's own page";
    ASSERT_TRUE(v.move_note);
    EXPECT_EQ(v.move_note->text, state.folder_note);
    EXPECT_EQ(v.move_note->button, c.button);
    if (c.button) {
      EXPECT_EQ(v.move_note->action, Request(request::AskForgetWaitedFolder{}));
    }
  }
}

// While a move cut short waits for the game's folder, no screen offers to install, check or
// start the game, and the one way out asks first; a sign-in, the start-up and a move under way
// keep their screens. The settle's sentence is the page's line, not a strip above it too.
TEST(BuildMainView, AMoveThatWaitsForItsFolderOffersOnlyItsWayOut) {
  // On each of these screens the folder wait takes over. It shows one disabled primary and a
  // single button that asks before forgetting the folder, with no link. The line is the wait's own
  // text and no move note repeats it. offline is set to show that the wait outranks the offline
  // page too.
  for (const Screen screen :
       {Screen::Install, Screen::Ready, Screen::Update, Screen::ErrorDamaged, Screen::Problem, Screen::Preparing}) {
    SCOPED_TRACE(static_cast<int>(screen));
    EngineState state = sample(screen, "move_waiting");
    state.offline = true;
    const MainView v = build_main_view(state, kNow, true);
    EXPECT_EQ(v.eyebrow, "WAITING FOR THE GAME’S FOLDER");
    EXPECT_EQ(v.primary, disabled_button("WAITING FOR THE FOLDER…"));
    ASSERT_EQ(v.buttons.size(), 1u);
    EXPECT_EQ(v.buttons[0].action, Request(request::AskForgetWaitedFolder{}));
    EXPECT_EQ(v.link, std::nullopt);
    EXPECT_EQ(v.line, state.move_wait->text);
    EXPECT_EQ(v.move_note, std::nullopt);
  }
  // The start-up and sign-in screens keep their own pages during the wait.
  for (const Screen screen : {Screen::Starting, Screen::SignIn}) {
    EXPECT_NE(build_main_view(sample(screen, "move_waiting"), kNow, true).eyebrow, "WAITING FOR THE GAME’S FOLDER");
  }
  // A move under way to the waited folder keeps the moving page.
  EngineState moving = sample(Screen::Preparing, "move_waiting");
  moving.moving = true;
  moving.moving_to = moving.move_wait->folder;
  EXPECT_EQ(build_main_view(moving, kNow, true).eyebrow, "MOVING THE GAME");
}

// A game folder that is missing, or isn't the one that held the game, replaces every screen that
// would fetch or start; installing there afresh is a button of its own, never the main one. A
// job asked for afresh, and a refusal of it, keep their screens.
TEST(BuildMainView, ALostGameFolderOffersNothingThatFetchesOnItsMainButton) {
  // On each of these screens a missing game folder gives the LOOK AGAIN primary, with installing
  // afresh as the first of two secondary buttons and no link. Busy turns the primary into the
  // disabled CHECKING….
  for (const Screen screen : {Screen::Install, Screen::Update, Screen::Ready, Screen::ErrorServer, Screen::ErrorDisk}) {
    SCOPED_TRACE(static_cast<int>(screen));
    EngineState state = sample(screen, "game_folder_missing");
    const MainView v = build_main_view(state, kNow, true);
    EXPECT_EQ(v.heading, "The game’s folder isn’t there");
    EXPECT_EQ(v.primary.action, std::optional<Request>(request::LookAgain{}));
    ASSERT_EQ(v.buttons.size(), 2u);
    EXPECT_EQ(v.buttons[0].action, Request(request::InstallAfresh{}));
    EXPECT_EQ(v.link, std::nullopt);
    state.busy = true;
    EXPECT_EQ(build_main_view(state, kNow, true).primary, disabled_button("CHECKING…"));
  }
  EngineState unreachable = sample(Screen::Install, "game_folder_missing");
  // Unreachable rather than missing changes the line to say the folder can't be opened.
  unreachable.game_folder = GameFolderFinding::Unreachable;
  EXPECT_TRUE(build_main_view(unreachable, kNow, true).line.contains("which can’t be opened now."));
  // A download, the problem page and sign-in keep their own headings.
  for (const Screen screen : {Screen::Downloading, Screen::Problem, Screen::SignIn}) {
    EXPECT_NE(build_main_view(sample(screen, "game_folder_missing"), kNow, true).heading,
              "The game’s folder isn’t there");
  }
}

// LOOK AGAIN and CHECK AGAIN show that they looked, when (on the player's clock) and what they
// found, above all when that is what the page said already: the page before and after such a
// look would be the same otherwise. A look under way says so; a look whose finding no longer
// stands says nothing.
TEST(BuildMainView, ALookThePlayerAskedForShowsWhenAndWhatItFound) {
  // kNow rounded down to its UTC day, plus 9 h 5 min 12 s, so the look ends at 09:05:12 UTC.
  const std::int64_t at = 1'800'000'000 - 1'800'000'000 % 86400 + 9 * 3600 + 5 * 60 + 12;  // 09:05:12 UTC
  // Stamps the look's end time, sets it on a copy of the state and builds the view.
  const auto looked = [&](EngineState state, PlayerLook look) {
    look.ended_at = at;
    state.look = std::move(look);
    return build_main_view(state, kNow, true);
  };
  // The bullets panel as a flat list: the title first, then the items, or nothing when the panel
  // is of another kind.
  const auto items = [](const MainView& v) {
    const auto* bullets = std::get_if<panel::Bullets>(&v.panel);
    std::vector<std::string> shown;
    if (bullets) {
      shown.push_back(bullets->title);
      shown.insert(shown.end(), bullets->items.begin(), bullets->items.end());
    }
    return shown;
  };
  // same tells whether the look found what the page said before: true gives the "still" wording,
  // false the "now" wording. Every sentence adds that nothing was downloaded.
  const struct {
    const char* name;
    GameFolderFinding found;
    bool same;
    std::vector<std::string> panel;
  } folder_cases[] = {
      {"still missing",
       GameFolderFinding::Missing,
       true,
       {"LOOKED AGAIN AT 09:05:12", "The folder still isn’t there. Nothing was downloaded."}},
      {"gone since the last look",
       GameFolderFinding::Missing,
       false,
       {"LOOKED AGAIN AT 09:05:12", "The folder isn’t there now. Nothing was downloaded."}},
      {"still not to be opened",
       GameFolderFinding::Unreachable,
       true,
       {"LOOKED AGAIN AT 09:05:12", "The folder still can’t be opened. Nothing was downloaded."}},
      {"still the empty mount point",
       GameFolderFinding::Different,
       true,
       {"LOOKED AGAIN AT 09:05:12",
        "The folder there still isn’t the one that held the game. Nothing was downloaded."}},
      {"a mount point now",
       GameFolderFinding::Different,
       false,
       {"LOOKED AGAIN AT 09:05:12",
        "A folder is there now, but not the one that held the game. Nothing was downloaded."}},
      {"still empty",
       GameFolderFinding::CantTell,
       true,
       {"LOOKED AGAIN AT 09:05:12", "The folder is still empty. Nothing was downloaded."}},
      {"empty now",
       GameFolderFinding::CantTell,
       false,
       {"LOOKED AGAIN AT 09:05:12", "The folder is there now, empty. Nothing was downloaded."}},
  };
  for (const auto& c : folder_cases) {
    SCOPED_TRACE(c.name);
    EngineState state = sample(Screen::Install, "game_folder_missing");
    state.game_folder = c.found;
    // Only the CantTell rows mark the folder empty, which gives the "empty" wording.
    state.game_folder_empty = c.found == GameFolderFinding::CantTell;
    EXPECT_EQ(items(looked(state, {.same = c.same, .folder = c.found})), c.panel);
    // Another finding since (a periodic check): the look's words no longer hold.
    EXPECT_EQ(items(looked(state, {.same = c.same, .folder = GameFolderFinding::Same})), std::vector<std::string>{});
  }
  // The clock is the player's: UTC+5:45.
  EngineState lost = sample(Screen::Install, "game_folder_missing");
  // 20,700 s is 5 h 45 min, so 09:05:12 UTC shows as 14:50:12 on the player's clock.
  EXPECT_EQ(items(looked(lost, {.utc_offset = 20'700, .same = true, .folder = GameFolderFinding::Missing}))[0],
            "LOOKED AGAIN AT 14:50:12");
  EXPECT_EQ(items(build_main_view(lost, kNow, true)), std::vector<std::string>{}) << "no look yet";
  // A look still running shows only its title, and the primary waits as CHECKING….
  lost.look.running = true;
  const MainView looking = build_main_view(lost, kNow, true);
  EXPECT_EQ(items(looking), std::vector<std::string>{"LOOKING AGAIN…"});
  EXPECT_EQ(looking.primary, disabled_button("CHECKING…"));

  // CHECK AGAIN on a finding only its owner, or the drive's mount options, can mend, and on a folder
  // too deep to check, which the player takes away by hand.
  for (const char* variant : {"open_drive", "too_deep"}) {
    SCOPED_TRACE(variant);
    const EngineState found = sample(Screen::Ready, variant);
    // For CHECK AGAIN, the look stores the finding it saw; when that equals the standing one, the
    // panel says nothing has changed.
    const MainView checked = looked(found, {.same = true, .open = found.open_to_others});
    EXPECT_EQ(items(checked),
              (std::vector<std::string>{"CHECKED AGAIN AT 09:05:12", "Nothing has changed since the check before."}));
  }
  EngineState drive = sample(Screen::Ready, "open_drive");
  MainView v = looked(drive, {.same = true, .open = drive.open_to_others});
  // The open-drive page offers CHECK AGAIN as its secondary button, and it asks for the check with
  // the service.
  EXPECT_EQ(labels(v.buttons), std::vector<std::string>{"CHECK AGAIN"});
  EXPECT_EQ(v.buttons[0].action, Request(request::LookAgain{.with_service = true}));
  // A look that found something other than before points up to the page's own text. A look with no
  // finding of its own no longer matches, so no panel is shown.
  EXPECT_EQ(items(looked(drive, {.same = false, .open = drive.open_to_others})),
            (std::vector<std::string>{"CHECKED AGAIN AT 09:05:12", "What it found is said above."}));
  EXPECT_EQ(items(looked(drive, {.same = true})), std::vector<std::string>{}) << "found another finding";
  drive.look.running = true;
  EXPECT_EQ(items(build_main_view(drive, kNow, true)), std::vector<std::string>{"CHECKING AGAIN…"});
}

// Offline on ready: a warn-toned OFFLINE eyebrow, PLAY OFFLINE as the primary, TRY NOW to go
// online again and no link.
TEST(BuildMainView, ReadyOfflineAndAfterABadGameEnd) {
  EngineState state = sample(Screen::Ready);
  state.offline = true;
  MainView v = build_main_view(state, kNow, true);
  EXPECT_EQ(v.eyebrow, "OFFLINE · BUILD 0.9.0");
  EXPECT_EQ(v.eyebrow_tone, Tone::Warn);
  EXPECT_EQ(v.primary, primary_button("PLAY OFFLINE", UiAction::PlayOffline));
  EXPECT_EQ(labels(v.buttons), std::vector<std::string>{"TRY NOW"});
  EXPECT_EQ(v.link, std::nullopt);

  state = sample(Screen::Ready);
  // A game end with a code and the failed flag puts the code in the detail; a default Ended, with
  // no code, reads "closed unexpectedly".
  state.launch = launch_notice::Ended{.has_code = true, .code = -5, .failed = true};
  EXPECT_EQ(build_main_view(state, kNow, true).detail, "Vantor closed with an error (code -5). If it keeps happening:");
  state.launch = launch_notice::Ended{};
  EXPECT_EQ(build_main_view(state, kNow, true).detail, "Vantor closed unexpectedly. If it keeps happening:");
}

// The document's notes are cut to the first four of six. Once the document's list is empty, the
// remote build's own notes fill the panel.
TEST(BuildMainView, PatchNotesShowFourItemsAndGiveWayToTheBuildsOwnNotes) {
  EngineState state = sample(Screen::Update);
  change_document(state, [&](LauncherDocument& d) { d.notes[0].items = {"1", "2", "3", "4", "5", "6"}; });
  // Redraws the state on the given screen and returns the bullet items, or an empty list when the
  // panel holds no bullets.
  auto bullets = [&](Screen screen) {
    state.screen = screen;
    const MainView v = build_main_view(state, kNow, true);
    const auto* b = std::get_if<panel::Bullets>(&v.panel);
    return b ? b->items : std::vector<std::string>{};
  };
  EXPECT_EQ(bullets(Screen::Update), (std::vector<std::string>{"1", "2", "3", "4"}));
  change_document(state, [&](LauncherDocument& d) { d.notes[0].items.clear(); });
  state.remote_build->notes = {"own note"};
  EXPECT_EQ(bullets(Screen::Update), std::vector<std::string>{"own note"});
}

// The unknown-variant text lists the variants with their screens, starts with the ban variants and
// ends with a newline. It holds 85 opening parentheses. An unknown name is refused, and every name
// in kPreviewVariants applies to the same ready state one after another.
TEST(PreviewVariants, TheListNamesEveryVariant) {
  const std::string text = unknown_variant_text("shiny");
  EXPECT_EQ(text.rfind("unknown variant shiny; there are: ban (--state sign_in), ban_machine (--state sign_in), ", 0),
            0u);
  EXPECT_TRUE(text.ends_with(", voice_settings (--state ready)\n"));
  EXPECT_EQ(std::ranges::count(text, '('), 85);
  EngineState state = sample(Screen::Ready);
  EXPECT_FALSE(apply_sample_variant(state, "shiny", kNow));
  for (const auto& variant : kPreviewVariants) EXPECT_TRUE(apply_sample_variant(state, variant.name, kNow));
  // The uninstall samples carry the engine's own sentences, word for word.
  EXPECT_EQ(sample(Screen::Ready, "uninstall_stopped").uninstall,
            (UninstallState{uninstall_state::Stopped{
                "You refused the system's question, so Easy Anti-Cheat's service is still there. Nothing was removed. "
                "Uninstall again and allow it, or untick Easy Anti-Cheat's service to leave it on this PC."}}));
  EXPECT_EQ(sample(Screen::Ready, "uninstall_done").uninstall,
            (UninstallState{uninstall_state::Done{
                {"3 files of yours in /home/rook/Games/Vantor that the launcher didn't put there",
                 "2 files of wren's that the launcher set aside in /home/rook/Games/Vantor/.vantor/set-aside",
                 "Your game settings in /home/rook/.config/Vantor"}}}));
  // The deletion variant applies on a signed-out sample, which still has no account afterwards.
  EngineState signed_out = sample(Screen::SignIn);
  EXPECT_TRUE(apply_sample_variant(signed_out, "deletion", kNow));
  EXPECT_FALSE(signed_out.account.has_value());
}

}  // namespace build_main_view_test
}  // namespace vantor::ui
