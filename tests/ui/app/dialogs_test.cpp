/*
 * Checks the uninstall dialog from model to pixels. build_uninstall_dialog turns a summary of what
 * would be removed, plus the uninstall state, into texts, tone, list, checkboxes and buttons.
 * layout_uninstall_dialog places those rows in a centred box from given measures, and
 * draw_uninstall_dialog reports clicks at the places that layout gives. The forget question, the
 * note about a folder OPEN couldn't show and the close-while-downloading dialog are checked the
 * same way. Most cases share kSample and fixed measures so every expected coordinate can be traced
 * by hand, while the drawing tests run on a headless toolkit context.
 */
#include "ui/app/dialogs.h"

#include <gtest/gtest.h>

#include "ui/headless_gui.h"
#include "ui/kit/widgets.h"

namespace vantor::ui {
namespace dialogs_test {

// Shared summary: 7,967,164,170 bytes shows as 7.42 GB, so sizes are divided by 1,073,741,824 and
// given two decimals. remove_eac true and forget_sign_in false become the starting ticks of the
// question's two checkboxes.
const UninstallDialog kSample{
    .install_folder = "/home/rook/Games/Vantor",
    .files = 1882,
    .bytes = 7'967'164'170,
    .offer_eac = true,
    .offer_forget = true,
    .remove_eac = true,
    .forget_sign_in = false,
};

// The note's wording when no game-settings folder is named, either because none is known or
// because the dialog is a preview.
constexpr std::string_view kGeneralNote =
    "Your account stays, and so do your game settings and anything in the game's folder the launcher didn't put "
    "there.";

TEST(UninstallDialogModel, EachPhaseHasItsTextsToneAndButtons) {
  struct Case {
    const char* name;
    UninstallState state;
    UninstallPhase phase;
    std::string_view tag;
    Rgb tone;
    std::string_view heading;
    std::string body;
    std::vector<std::string> list;
    std::optional<DialogButton> main;
    bool has_uninstall;
  };
  // Running with step 1 is the phase where the system asks for a password, and step 0 is plain
  // running. Only the question offers the separate uninstall button, and its main button is KEEP
  // VANTOR.
  const Case cases[] = {
      {"question",
       uninstall_state::None{},
       UninstallPhase::Question,
       "Uninstall",
       palette::kError,
       "Remove Vantor from this PC?",
       "This removes:",
       {"The game: 7.42 GB in /home/rook/Games/Vantor, the files the launcher installed",
        "The shortcuts on the desktop, in the app menu and for opening at login",
        "The launcher's settings, cache and logs, and the launcher itself, when it closes"},
       DialogButton{"uninstall-main", "KEEP VANTOR"},
       true},
      {"the system asks for permission",
       uninstall_state::Running{.step = 1},
       UninstallPhase::Asking,
       "Uninstalling",
       palette::kOrange,
       "Allow the removal",
       "The system now asks for permission to remove Easy Anti-Cheat\u2019s service, with your password: allow "
       "it. Nothing else has been removed yet.",
       {},
       std::nullopt,
       false},
      {"running",
       uninstall_state::Running{.step = 0},
       UninstallPhase::Running,
       "Uninstalling",
       palette::kAccent,
       "Removing Vantor",
       "One moment.",
       {},
       std::nullopt,
       false},
      {"stopped",
       uninstall_state::Stopped{.text = "Vantor is running. Close the game, then uninstall."},
       UninstallPhase::Stopped,
       "Not uninstalled",
       palette::kOrange,
       "Nothing was removed",
       "Vantor is running. Close the game, then uninstall.",
       {},
       DialogButton{"uninstall-main", "BACK"},
       false},
      {"done, nothing stays",
       uninstall_state::Done{},
       UninstallPhase::Done,
       "Uninstalled",
       palette::kGreen,
       "Vantor was removed",
       "The game and its shortcuts are gone. Closing removes the launcher's own files and the launcher.",
       {},
       DialogButton{"uninstall-main", "CLOSE"},
       false},
      {"done, some things stay",
       uninstall_state::Done{.kept = {"3 files in /home/rook/Games/Vantor that the launcher didn't put there",
                                      "Your game settings in /home/rook/.config/Vantor"}},
       UninstallPhase::Done,
       "Uninstalled",
       palette::kGreen,
       "Vantor was removed",
       "The game and its shortcuts are gone. Closing removes the launcher's own files and the launcher. Still on "
       "this PC:",
       {"3 files in /home/rook/Games/Vantor that the launcher didn't put there",
        "Your game settings in /home/rook/.config/Vantor"},
       DialogButton{"uninstall-main", "CLOSE"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No settings folder and no preview, so the question's note takes the general wording; only
    // the state differs between cases.
    const UninstallDialogModel m = build_uninstall_dialog(kSample, c.state, std::nullopt, false);
    EXPECT_EQ(m.phase, c.phase);
    EXPECT_EQ(m.tag, c.tag);
    EXPECT_EQ(opaque(m.tone), opaque(c.tone));
    EXPECT_EQ(m.heading, c.heading);
    EXPECT_EQ(m.body, c.body);
    EXPECT_EQ(m.list, c.list);
    EXPECT_EQ(m.main, c.main);
    EXPECT_EQ(m.uninstall.has_value(), c.has_uninstall);
    // Only the question has checkboxes and a note.
    EXPECT_EQ(m.checks.empty(), c.phase != UninstallPhase::Question);
    EXPECT_EQ(m.note.has_value(), c.phase == UninstallPhase::Question);
  }
}

// A summary that found the uninstall refused (the game's folder is lost) asks nothing: it says
// why, and offers only to keep Vantor.
TEST(UninstallDialogModel, ARefusedSummaryAsksNothing) {
  UninstallDialog refused = kSample;
  refused.refused = "Vantor was installed in /media/rook/usb/Vantor, which isn't there now, so nothing was removed.";
  const UninstallDialogModel m = build_uninstall_dialog(refused, uninstall_state::None{}, std::nullopt, false);
  EXPECT_EQ(m.phase, UninstallPhase::Question);
  EXPECT_EQ(m.heading, "Vantor can\u2019t be removed now");
  EXPECT_EQ(m.body, refused.refused);
  EXPECT_TRUE(m.list.empty());
  EXPECT_TRUE(m.checks.empty());
  EXPECT_FALSE(m.note.has_value());
  EXPECT_FALSE(m.uninstall.has_value());
  EXPECT_EQ(m.main, (DialogButton{"uninstall-main", "KEEP VANTOR"}));
}

TEST(UninstallDialogModel, QuestionFollowsTheSummaryAndTheChoices) {
  const std::filesystem::path settings = "/home/rook/.config/Vantor";
  // The Anti-Cheat box starts ticked and the sign-in box unticked, following kSample's remove_eac
  // and forget_sign_in. When both are offered, Anti-Cheat comes first.
  const DialogCheck eac{kUninstallEacCheck, "Easy Anti-Cheat\u2019s service too (the system asks for permission once)",
                        true};
  const DialogCheck forget{kUninstallForgetCheck, "Also forget the saved sign-in on this PC", false};
  struct Case {
    const char* name;
    UninstallDialog dialog;
    std::optional<std::filesystem::path> game_settings;
    bool preview;
    std::string first;
    std::string note;
    std::vector<DialogCheck> checks;
  };
  // Copies kSample and applies one change, so each case differs from the shared summary in a
  // single field.
  auto with = [](auto change) {
    UninstallDialog d = kSample;
    change(d);
    return d;
  };
  const std::string installed = "The game: 7.42 GB in /home/rook/Games/Vantor, the files the launcher installed";
  // The settings folder is named in the note only when it is known and the dialog is not a
  // preview. Zero installed files turns the first row into naming the empty folder instead of a
  // size, and each offer flag adds its own checkbox independently.
  const Case cases[] = {
      {"both choices, the settings folder named",
       kSample,
       settings,
       false,
       installed,
       "Your account stays, and so do your game settings in /home/rook/.config/Vantor and anything in the game's "
       "folder the launcher didn't put there.",
       {eac, forget}},
      {"the preview names no folder", kSample, settings, true, installed, std::string(kGeneralNote), {eac, forget}},
      {"no settings folder, no choices offered",
       with([](UninstallDialog& d) { d.offer_eac = d.offer_forget = false; }),
       std::nullopt,
       false,
       installed,
       std::string(kGeneralNote),
       {}},
      {"only the saved sign-in offered",
       with([](UninstallDialog& d) { d.offer_eac = false; }),
       std::nullopt,
       false,
       installed,
       std::string(kGeneralNote),
       {forget}},
      {"nothing installed in the folder",
       with([](UninstallDialog& d) { d.files = 0; }),
       std::nullopt,
       false,
       "The game's folder /home/rook/Games/Vantor (nothing is installed in it)",
       std::string(kGeneralNote),
       {eac, forget}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const UninstallDialogModel m =
        build_uninstall_dialog(c.dialog, uninstall_state::None{}, c.game_settings, c.preview);
    // Every case expects three rows, and this check is fatal so the first row can be indexed.
    ASSERT_EQ(m.list.size(), 3u);
    EXPECT_EQ(m.list[0], c.first);
    EXPECT_EQ(m.note, c.note);
    EXPECT_EQ(m.checks, c.checks);
  }
}

// Shown while a summary is open, or once the state is Running or Done even without a summary, so a
// started uninstall stays on screen.
TEST(UninstallDialogModel, ShownWhileOpenOrOnceStarted) {
  EXPECT_FALSE(uninstall_dialog_shown(std::nullopt, uninstall_state::None{}));
  EXPECT_TRUE(uninstall_dialog_shown(kSample, uninstall_state::None{}));
  EXPECT_TRUE(uninstall_dialog_shown(std::nullopt, uninstall_state::Running{}));
  EXPECT_TRUE(uninstall_dialog_shown(std::nullopt, uninstall_state::Done{}));
}

// Fixed measures, so that the arithmetic of the box shows.
UninstallMeasures measures_for(const UninstallDialogModel& m) {
  // Every list row is 19 tall whatever its text, the body 21 and the note 35, and the buttons are
  // 150 and 130 wide.
  return {
      .body = 21, .list = std::vector<float>(m.list.size(), 19), .note = 35, .main_width = 150, .uninstall_width = 130};
}

TEST(UninstallDialogLayout, BoxGrowsWithItsContentAndStaysCentred) {
  auto question = [](bool eac, bool forget) {
    UninstallDialog d = kSample;
    d.offer_eac = eac;
    d.offer_forget = forget;
    return build_uninstall_dialog(d, uninstall_state::None{}, std::nullopt, false);
  };
  auto height = [](const UninstallDialogModel& m) { return layout_uninstall_dialog(m, measures_for(m)).box.height(); };

  const UninstallDialogModel none = question(false, false);
  // body + 94 + 3 × (19 + 6) + note + 14, then 28 and the buttons' 68.
  EXPECT_FLOAT_EQ(height(none), 21 + 94 + 75 + 35 + 14 + 28 + 68);
  // Offering the Anti-Cheat checkbox adds 36 and the sign-in checkbox a further 28, so the first
  // check row costs 8 more than a later one.
  EXPECT_FLOAT_EQ(height(question(true, false)) - height(none), 36);
  EXPECT_FLOAT_EQ(height(question(true, true)) - height(none), 64);

  UninstallDialogModel no_note = none;
  no_note.note.reset();
  // Without a note, both its 35 and the 14 gap above it go.
  EXPECT_FLOAT_EQ(height(none) - height(no_note), 35 + 14);

  const UninstallDialogModel running = build_uninstall_dialog(std::nullopt, uninstall_state::Running{}, {}, false);
  // A running uninstall has only the body: 21 + 94 + 28 = 143, with no list, note or button row.
  EXPECT_FLOAT_EQ(height(running), 21 + 94 + 28);

  for (const UninstallDialogModel& m : {none, question(true, true), no_note, running}) {
    const UninstallLayout l = layout_uninstall_dialog(m, measures_for(m));
    // Whatever the height, the box keeps its vertical centre at 340 and its width of 600, from 260
    // to 860.
    EXPECT_FLOAT_EQ((l.box.min.y + l.box.max.y) / 2, 340);
    EXPECT_FLOAT_EQ(l.box.min.x, 260);
    EXPECT_FLOAT_EQ(l.box.max.x, 860);
  }
}

TEST(UninstallDialogLayout, PlacesRowsChecksNoteAndButtons) {
  const UninstallDialogModel m = build_uninstall_dialog(kSample, uninstall_state::None{}, std::nullopt, false);
  const UninstallLayout l = layout_uninstall_dialog(m, measures_for(m));
  const float top = l.box.min.y;
  const float bottom = l.box.max.y;
  // Traced with the fixed measures: the body's 21 ends at 115, and rows start 6 later and step 25
  // (19 + 6), giving 121, 146 and 171. The last row ends at 190, the first check sits 14 below at
  // 204 and the next 28 on at 232. The note comes 36 after that at 268, and 268 + 35 + 28 + 68 =
  // 399 is the bottom.
  EXPECT_FLOAT_EQ(l.tag_y, top + 26);
  EXPECT_FLOAT_EQ(l.heading_y, top + 50);
  EXPECT_FLOAT_EQ(l.body_y, top + 94);
  EXPECT_EQ(l.list_y, (std::vector<float>{top + 121, top + 146, top + 171}));
  EXPECT_EQ(l.check_y, (std::vector<float>{top + 204, top + 232}));
  EXPECT_FLOAT_EQ(l.note_y.value(), top + 268);
  EXPECT_FLOAT_EQ(l.note_y.value() + 35 + 28 + 68, bottom);

  ASSERT_TRUE(l.main && l.uninstall);
  // Buttons are 44 tall and end 28 above the bottom. The main button ends at 832, 28 inside the
  // right edge at 860, and the uninstall button sits 16 to its left.
  EXPECT_EQ(*l.main, (Rect{{832 - 150, bottom - 72}, {832, bottom - 28}}));
  EXPECT_EQ(*l.uninstall, (Rect{{832 - 150 - 16 - 130, bottom - 72}, {832 - 150 - 16, bottom - 28}}));
}

// The forget question says which folder the game is played from once the folder is forgotten,
// and what becomes of that folder should it come back.
TEST(ForgetQuestion, SaysWhereTheGamePlaysAndWhatBecomesOfTheFolder) {
  // Base case: the old folder is unreachable, a fallback folder holds the game, and leftovers are
  // cleared if the old folder returns. The other waits each change one field.
  const MoveWait gone{.folder = "/media/rook/usb/Vantor",
                      .why = SettledMove::WaitReason::Unreachable,
                      .game_if_given_up = "/home/rook/Games/Vantor",
                      .cleared_if_back = true};
  MoveWait refused = gone;
  refused.why = SettledMove::WaitReason::Refused;
  MoveWait unproven = gone;
  unproven.cleared_if_back = false;
  MoveWait neither = gone;
  neither.game_if_given_up.clear();
  // Waits says the game plays from the other folder instead and adds the REPAIR sentence, while
  // Plays says it goes on playing there. Refused words the cleanup as waiting until the folder can
  // be used. cleared_if_back false replaces the cleanup with keeping the folder as it is, and an
  // empty game_if_given_up warns of a new download.
  const struct {
    const char* name;
    MoveWait wait;
    GameMeanwhile meanwhile;
    std::string body;
  } cases[] = {
      {"the game waits", gone, GameMeanwhile::Waits,
       "The launcher forgets /media/rook/usb/Vantor and plays the game from /home/rook/Games/Vantor instead. REPAIR "
       "then downloads only the files that are missing there. Should /media/rook/usb/Vantor come back, a later start "
       "deletes the game’s files the move left there; anything else in it stays."},
      {"the game plays meanwhile", gone, GameMeanwhile::Plays,
       "The launcher forgets /media/rook/usb/Vantor and goes on playing the game from /home/rook/Games/Vantor. Should "
       "/media/rook/usb/Vantor come back, a later start deletes the game’s files the move left there; anything else "
       "in it stays."},
      {"a folder there that can't be used", refused, GameMeanwhile::Plays,
       "The launcher forgets /media/rook/usb/Vantor and goes on playing the game from /home/rook/Games/Vantor. A "
       "later start deletes the game’s files the move left in /media/rook/usb/Vantor once it can use that folder; "
       "anything else in it stays."},
      {"an earlier launcher's record", unproven, GameMeanwhile::Waits,
       "The launcher forgets /media/rook/usb/Vantor and plays the game from /home/rook/Games/Vantor instead. REPAIR "
       "then downloads only the files that are missing there. What /media/rook/usb/Vantor holds stays as it is."},
      {"neither folder holds the game", neither, GameMeanwhile::Waits,
       "The launcher forgets /media/rook/usb/Vantor. The move’s other folder doesn’t hold the game either, so it may "
       "have to be downloaded again. Should /media/rook/usb/Vantor come back, a later start deletes the game’s files "
       "the move left there; anything else in it stays."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(forget_question_body(c.wait, c.meanwhile), c.body);
  }
}

// The note that OPEN showed nothing says why and names the whole folder, however long: the box grows
// with the wrapped name and stays inside the window.
TEST(FolderNote, NamesTheWholeFolderAndGrowsWithIt) {
  testing::HeadlessGui gui;
  // A 160-character segment makes the name far wider than the box, so it has to wrap over several
  // lines.
  const std::string long_folder = "/media/rook/" + std::string(160, 'v') + "/Vantor";
  for (const FolderShown why : {FolderShown::NoFileManager, FolderShown::NotThere}) {
    const FolderNote short_note{.folder = "/home/rook/Games/Vantor", .why = why};
    const FolderNote long_note{.folder = long_folder, .why = why};
    EXPECT_TRUE(folder_note_body(long_note).contains(long_folder));
    TwoButtonLayout short_layout;
    TwoButtonLayout long_layout;
    // Both layouts are computed inside a frame so current_fonts() can be used to measure the text.
    gui.frame([&] {
      short_layout = layout_folder_note(current_fonts(), short_note);
      long_layout = layout_folder_note(current_fonts(), long_note);
    });
    EXPECT_GT(long_layout.box.height(), short_layout.box.height());
    // The taller box still fits between 40 and 680, and the second button stays wholly left of the
    // main one.
    EXPECT_GE(long_layout.box.min.y, 40);
    EXPECT_LE(long_layout.box.max.y, 680);
    EXPECT_LT(long_layout.other.max.x, long_layout.main.min.x);
  }
}

TEST(CloseDialogLayout, ButtonsRightAlignedSixteenApart) {
  const CloseDialogLayout l = layout_close_dialog(180, 150);
  // The box is 520 by 216, centred on (560, 340). The 180-wide keep button ends 28 inside the
  // right edge at 792, and the 150-wide stop button ends 16 before it at 596. Both are 44 tall and
  // end 28 above the bottom at 420.
  EXPECT_EQ(l.box, (Rect{{300, 232}, {820, 448}}));
  EXPECT_EQ(l.keep, (Rect{{612, 376}, {792, 420}}));
  EXPECT_EQ(l.stop_close, (Rect{{446, 376}, {596, 420}}));
}

// The drawn dialogs on a real toolkit context: their buttons and checkboxes answer clicks at
// the places the layout gives them.
TEST(DialogDrawing, ClicksComeBackAsTheDialogsAnswers) {
  testing::HeadlessGui gui;
  const UninstallDialogModel m = build_uninstall_dialog(kSample, uninstall_state::None{}, std::nullopt, false);
  UninstallLayout layout;
  // Real measures from the fonts, so the click targets match what draw_uninstall_dialog lays out
  // for itself.
  gui.frame([&] { layout = layout_uninstall_dialog(m, measure_uninstall_dialog(current_fonts(), m)); });

  auto click_uninstall = [&](ImVec2 at) {
    UninstallClicks seen;
    // Answers are ORed across every run of the callable, which returns whether anything answered.
    gui.click(at, [&] {
      const UninstallClicks c = draw_uninstall_dialog(window_painter(), m);
      seen.main |= c.main;
      seen.uninstall |= c.uninstall;
      if (c.toggled) seen.toggled = c.toggled;
      return c.main || c.uninstall || c.toggled.has_value();
    });
    return seen;
  };
  EXPECT_TRUE(click_uninstall(layout.main->centre()).main);
  EXPECT_TRUE(click_uninstall(layout.uninstall->centre()).uninstall);
  // The point at x 295 and 8 below the second check row's top falls on that row, so it toggles the
  // sign-in check.
  EXPECT_EQ(click_uninstall({295, layout.check_y[1] + 8}).toggled, kUninstallForgetCheck);
  // A point 10 below the box's top edge is inside the box but on no control, so it must answer
  // nothing.
  const UninstallClicks outside = click_uninstall({400, layout.box.min.y + 10});
  EXPECT_FALSE(outside.main || outside.uninstall || outside.toggled);

  CloseDialogLayout close;
  gui.frame([&] {
    // Widths come from the real button styles, so this layout matches the one draw_close_dialog
    // uses.
    close = layout_close_dialog(button_width("KEEP DOWNLOADING", {12, 2.5f, ButtonStyle::kPrimary}),
                                button_width("STOP AND CLOSE", {12, 2.5f, ButtonStyle::kSecondary}));
  });
  auto click_close = [&](ImVec2 at) {
    CloseDialogClick seen = CloseDialogClick::None;
    gui.click(at, [&] {
      const CloseDialogClick c = draw_close_dialog(window_painter());
      if (c != CloseDialogClick::None) seen = c;
      return c != CloseDialogClick::None;
    });
    return seen;
  };
  EXPECT_EQ(click_close(close.keep.centre()), CloseDialogClick::KeepDownloading);
  EXPECT_EQ(click_close(close.stop_close.centre()), CloseDialogClick::StopAndClose);
}

}  // namespace dialogs_test
}  // namespace vantor::ui
