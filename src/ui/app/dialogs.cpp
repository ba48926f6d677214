/*
 * Lays out and draws the launcher's modal dialogs: the close question, the forget-folder question,
 * the folder note and the uninstall dialog. Each draw function builds its texts, computes a layout
 * from measured text heights and label widths, paints a dark veil and a box, then returns which
 * button was clicked this frame. The caller turns that click into requests. The uninstall dialog
 * goes through three stages: `build_uninstall_dialog` makes a model for the current phase,
 * `measure_uninstall_dialog` measures it, and `layout_uninstall_dialog` centres it on y 340. The
 * layout functions take only fonts and data, apart from any drawing.
 */
#include "ui/app/dialogs.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <variant>

#include "base/player_texts.h"
#include "ui/kit/widgets.h"

namespace vantor::ui {
namespace {

constexpr ButtonStyle kPrimaryButton{12, 2.5f, ButtonStyle::kPrimary};
constexpr ButtonStyle kSecondaryButton{12, 2.5f, ButtonStyle::kSecondary};
// Every dialog button is 44 px tall, with 16 px between neighbouring buttons.
constexpr float kButtonHeight = 44;
constexpr float kButtonGap = 16;

// The uninstall dialog's box: x 260 to 860, centred on y 340; its texts start at x 288.
constexpr float kBoxLeft = 260;
constexpr float kBoxRight = 860;
constexpr float kCentreY = 340;
constexpr float kTextX = 288;
constexpr float kEntryX = 301.5f;
// The buttons' right edge is 28 px inside the box's right edge.
constexpr float kButtonsRight = 832;
// 288 + 544 = 832, so body text ends at the same right margin as the buttons. Entries start at
// 301.5, and 301.5 + 530 stays within it.
constexpr float kBodyWrap = 544;
constexpr float kEntryWrap = 530;
constexpr float kNoteWrap = 544;
// The height each checkbox row takes in the uninstall dialog's layout.
constexpr float kCheckRow = 28;

Colour body_colour() {
  return opaque(palette::kLightGrey);
}

// Body text is 14 px with 21 px lines, wrapped at `wrap`.
Galley body_galley(const Fonts& fonts, std::string_view text, float wrap) {
  return layout_text(fonts, text, 14, Family::Regular, body_colour(), 0, true, wrap, 21.0f);
}
Galley entry_galley(const Fonts& fonts, std::string_view text) {
  return layout_text(fonts, text, 13, Family::Regular, body_colour(), 0, true, kEntryWrap, 18.85f);
}
Galley note_galley(const Fonts& fonts, std::string_view text) {
  return layout_text(fonts, text, 12, Family::Regular, opaque(palette::kMuted), 0, true, kNoteWrap, 17.4f);
}

// The veil over the whole window and the box with its 1 px outline inside the edge.
void paint_veil_and_box(const Painter& painter, const Rect& box) {
  // The veil darkens the whole 1120 by 680 window, and the box is filled opaque over it.
  painter.list->AddRectFilled({0, 0}, {1120, 680}, faded(IM_COL32(0, 0, 0, 170)));
  painter.list->AddRectFilled(box.min, box.max, faded(opaque(palette::kBackground)));
  outline_rect(painter.list, box, field_border());
}

void paint_heading(const Painter& painter, float x, float y, std::string_view text) {
  paint_text_at(painter, x, y, {}, text, 26, Family::Light, text_colour(255), 0.5f);
}

std::string first_item(const UninstallDialog& dialog) {
  // With no files counted, the entry names only the folder. Otherwise it gives the size of what
  // was installed there.
  if (dialog.files == 0) {
    return "The game's folder " + dialog.install_folder + " (nothing is installed in it)";
  }
  return "The game: " + size_text(dialog.bytes) + " in " + dialog.install_folder + ", the files the launcher installed";
}

}  // namespace

// ---- The close dialog -------------------------------------------------------------------

CloseDialogLayout layout_close_dialog(float keep_width, float stop_width) {
  // Keep is right-aligned at x 792, which is 28 px inside the box's right edge of 820, and stop
  // sits 16 px to its left. For example, a keep width of 150 gives keep 642 to 792 and stop ending
  // at 626.
  const Rect keep{{792 - keep_width, 376}, {792, 376 + kButtonHeight}};
  const float stop_right = keep.min.x - kButtonGap;
  return {
      .box = {{300, 232}, {820, 448}},
      .keep = keep,
      .stop_close = {{stop_right - stop_width, 376}, {stop_right, 376 + kButtonHeight}},
  };
}

CloseDialogClick draw_close_dialog(const Painter& painter, CloseSubject subject) {
  const bool move = subject == CloseSubject::Move;
  const std::string_view keep = move ? kCloseDialogMoveKeep : kCloseDialogKeep;
  const CloseDialogLayout layout =
      layout_close_dialog(button_width(keep, kPrimaryButton), button_width("STOP AND CLOSE", kSecondaryButton));
  paint_veil_and_box(painter, layout.box);
  paint_caption(painter, 328, 258, move ? kCloseDialogMoveTag : kCloseDialogTag, opaque(palette::kOrange));
  paint_heading(painter, 328, 282, kCloseDialogHeading);
  paint_galley(painter, {328, 324}, body_galley(*painter.fonts, move ? kCloseDialogMoveBody : kCloseDialogBody, 464));
  CloseDialogClick click = CloseDialogClick::None;
  // The buttons are tested in order, so if both report a click in one frame, keep wins.
  if (button(layout.stop_close, "stop-close", "STOP AND CLOSE", kSecondaryButton)) {
    click = CloseDialogClick::StopAndClose;
  }
  if (button(layout.keep, "keep", keep, kPrimaryButton)) {
    click = CloseDialogClick::KeepDownloading;
  }
  return click;
}

// ---- The question whether the folder a move waits for is gone for good ---------------------

std::string_view forget_question_heading(const MoveWait& wait) {
  // The heading depends on whether the folder is gone, as `folder_gone` reports.
  return wait.folder_gone() ? "Is that folder gone for good?" : "Stop waiting for that folder?";
}

// The body is built in two parts. First it says what happens to the game: with no other folder it
// may need downloading again; while playing, play continues from the other folder; otherwise the
// game plays from there and REPAIR fills in what is missing. Then it says what becomes of the
// forgotten folder's files.
std::string forget_question_body(const MoveWait& wait, GameMeanwhile meanwhile) {
  const std::string folder = wait.folder.string();
  std::string body = "The launcher forgets " + folder;
  if (wait.game_if_given_up.empty()) {
    body += ". The move\u2019s other folder doesn\u2019t hold the game either, so it may have to be downloaded again.";
  } else if (meanwhile == GameMeanwhile::Plays) {
    body += " and goes on playing the game from " + wait.game_if_given_up.string() + ".";
  } else {
    body += " and plays the game from " + wait.game_if_given_up.string() +
            " instead. REPAIR then downloads only the files that are missing there.";
  }
  // Without `cleared_if_back`, the folder's contents are left alone even if it returns.
  if (!wait.cleared_if_back) return body + " What " + folder + " holds stays as it is.";
  if (wait.folder_gone()) {
    return body + " Should " + folder +
           " come back, a later start deletes the game\u2019s files the move left there; anything else in it stays.";
  }
  return body + " A later start deletes the game\u2019s files the move left in " + folder +
         " once it can use that folder; anything else in it stays.";
}

namespace {

TwoButtonLayout layout_two_button(const Fonts& fonts, std::string_view body_text, std::string_view main_label,
                                  std::string_view other_label) {
  // The body is at least 42 px (two 21 px lines). The height is 92 for the tag and heading, plus
  // the body, plus 10, plus the 44 px buttons, plus 28 below. With a 63 px body: height 237, top =
  // round(221.5) = 222, buttons at y 387.
  const float body = std::max(body_galley(fonts, body_text, 464).size.y, 42.0f);
  const float height = 92 + body + 10 + kButtonHeight + 28;
  // Rounded so the box and buttons land on whole pixels.
  const float top = std::round(kCentreY - height / 2);
  const float buttons_y = top + 92 + body + 10;
  const float main_width = button_width(main_label, kPrimaryButton);
  const float other_width = button_width(other_label, kSecondaryButton);
  // The main button is right-aligned at 792, and the other one sits 16 px to its left, as in the
  // close dialog.
  const Rect main{{792 - main_width, buttons_y}, {792, buttons_y + kButtonHeight}};
  const float other_right = main.min.x - kButtonGap;
  return {.box = {{300, top}, {820, top + height}},
          .tag_y = top + 26,
          .heading_y = top + 50,
          .body_y = top + 92,
          .main = main,
          .other = {{other_right - other_width, buttons_y}, {other_right, buttons_y + kButtonHeight}}};
}

void paint_two_button_box(const Painter& painter, const TwoButtonLayout& layout, std::string_view tag,
                          std::string_view heading, std::string_view body) {
  paint_veil_and_box(painter, layout.box);
  paint_caption(painter, 328, layout.tag_y, tag, opaque(palette::kOrange));
  paint_heading(painter, 328, layout.heading_y, heading);
  paint_galley(painter, {328, layout.body_y}, body_galley(*painter.fonts, body, 464));
}

}  // namespace

TwoButtonLayout layout_forget_question(const Fonts& fonts, const MoveWait& wait, GameMeanwhile meanwhile) {
  // Builds the same body string as `draw_forget_question`, so its layout matches what is drawn.
  return layout_two_button(fonts, forget_question_body(wait, meanwhile), kForgetQuestionKeep, kForgetQuestionForget);
}

ForgetQuestionClick draw_forget_question(const Painter& painter, const MoveWait& wait, GameMeanwhile meanwhile) {
  const std::string body = forget_question_body(wait, meanwhile);
  const TwoButtonLayout layout = layout_two_button(*painter.fonts, body, kForgetQuestionKeep, kForgetQuestionForget);
  paint_two_button_box(painter, layout, kForgetQuestionTag, forget_question_heading(wait), body);
  ForgetQuestionClick click = ForgetQuestionClick::None;
  // The forget button is tested before the keep button, so keep waiting wins a same-frame tie.
  if (button(layout.other, "forget-folder", kForgetQuestionForget, kSecondaryButton)) {
    click = ForgetQuestionClick::Forget;
  }
  if (button(layout.main, "keep-waiting", kForgetQuestionKeep, kPrimaryButton))
    click = ForgetQuestionClick::KeepWaiting;
  return click;
}

// ---- The note that OPEN showed nothing -------------------------------------------------------

std::string_view folder_note_tag(const FolderNote& note) {
  // The tag, heading and body each switch on `why`: NotThere, or any other reason, which is worded
  // as there being no file manager.
  return note.why == FolderShown::NotThere ? "The folder isn\u2019t there" : "No file manager";
}

std::string_view folder_note_heading(const FolderNote& note) {
  return note.why == FolderShown::NotThere ? "Nothing to show there" : "The folder can\u2019t be shown";
}

std::string folder_note_body(const FolderNote& note) {
  const std::string folder = note.folder.string();
  if (note.why == FolderShown::NotThere) {
    return "No folder is at " + folder +
           " now, so there is nothing to show. If it is on a drive, the drive may not be connected.";
  }
  // The path on a line of its own, with nothing after it that could be read as part of it.
  return "Nothing on this desktop answered to show a folder, so the launcher can\u2019t open it for you. Open it "
         "yourself:\n" +
         folder;
}

TwoButtonLayout layout_folder_note(const Fonts& fonts, const FolderNote& note) {
  // Uses the same body and labels as `draw_folder_note`, so the measured box equals the drawn one.
  return layout_two_button(fonts, folder_note_body(note), kFolderNoteClose, kFolderNoteCopy);
}

FolderNoteClick draw_folder_note(const Painter& painter, const FolderNote& note) {
  const std::string body = folder_note_body(note);
  const TwoButtonLayout layout = layout_two_button(*painter.fonts, body, kFolderNoteClose, kFolderNoteCopy);
  paint_two_button_box(painter, layout, folder_note_tag(note), folder_note_heading(note), body);
  FolderNoteClick click = FolderNoteClick::None;
  if (button(layout.other, "folder-note-copy", kFolderNoteCopy, kSecondaryButton)) click = FolderNoteClick::CopyPath;
  if (button(layout.main, "folder-note-ok", kFolderNoteClose, kPrimaryButton)) click = FolderNoteClick::Close;
  return click;
}

// ---- The uninstall dialog ---------------------------------------------------------------

UninstallPhase uninstall_phase(const UninstallState& state) {
  return std::visit(
      [](const auto& s) {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, uninstall_state::Running>) {
          // A Running state at step 1 is the permission prompt; any other step is the removal
          // itself.
          return s.step == 1 ? UninstallPhase::Asking : UninstallPhase::Running;
        } else if constexpr (std::is_same_v<T, uninstall_state::Stopped>) {
          return UninstallPhase::Stopped;
        } else if constexpr (std::is_same_v<T, uninstall_state::Done>) {
          return UninstallPhase::Done;
        } else {
          // Any remaining alternative, including None, is the question. It is reached when a
          // dialog record exists but no uninstall has started.
          return UninstallPhase::Question;
        }
      },
      state);
}

bool uninstall_dialog_shown(const std::optional<UninstallDialog>& dialog, const UninstallState& state) {
  // Shown while the record exists or the engine's uninstall state is anything but None.
  return dialog.has_value() || !std::holds_alternative<uninstall_state::None>(state);
}

UninstallDialogModel build_uninstall_dialog(const std::optional<UninstallDialog>& dialog, const UninstallState& state,
                                            const std::optional<std::filesystem::path>& game_settings, bool preview) {
  UninstallDialogModel m;
  m.phase = uninstall_phase(state);
  switch (m.phase) {
    case UninstallPhase::Question: {
      // Without a record, the question is built from a default record.
      const UninstallDialog record = dialog.value_or(UninstallDialog{});
      m.tag = "Uninstall";
      // A non-empty refusal replaces the question with its text and a single KEEP VANTOR button.
      if (!record.refused.empty()) {
        // Nothing to choose: the question would offer what the uninstall refuses.
        m.tone = palette::kOrange;
        m.heading = "Vantor can\u2019t be removed now";
        m.body = record.refused;
        m.main = DialogButton{"uninstall-main", "KEEP VANTOR"};
        break;
      }
      m.tone = palette::kError;
      m.heading = "Remove Vantor from this PC?";
      m.body = "This removes:";
      m.list = {
          first_item(record),
          "The shortcuts on the desktop, in the app menu and for opening at login",
          "The launcher's settings, cache and logs, and the launcher itself, when it closes",
      };
      // The settings folder is named only when it was found and this is not the preview.
      if (game_settings && !preview) {
        m.note = "Your account stays, and so do your game settings in " + game_settings->string() +
                 " and anything in the game's folder the launcher didn't put there.";
      } else {
        m.note =
            "Your account stays, and so do your game settings and anything in the game's folder the launcher didn't "
            "put there.";
      }
      // Each choice appears only when offered, and its tick mirrors the record.
      if (record.offer_eac) {
        m.checks.push_back({kUninstallEacCheck,
                            "Easy Anti-Cheat\u2019s service too (the system asks for permission once)",
                            record.remove_eac});
      }
      if (record.offer_forget) {
        m.checks.push_back({kUninstallForgetCheck, "Also forget the saved sign-in on this PC", record.forget_sign_in});
      }
      m.uninstall = DialogButton{"uninstall-go", "UNINSTALL"};
      m.main = DialogButton{"uninstall-main", "KEEP VANTOR"};
      break;
    }
    case UninstallPhase::Asking:
      m.tag = "Uninstalling";
      m.tone = palette::kOrange;
      m.heading = "Allow the removal";
      m.body =
          "The system now asks for permission to remove Easy Anti-Cheat\u2019s service, with your password: "
          "allow it. Nothing else has been removed yet.";
      break;
    case UninstallPhase::Running:
      m.tag = "Uninstalling";
      m.tone = palette::kAccent;
      m.heading = "Removing Vantor";
      m.body = "One moment.";
      break;
    case UninstallPhase::Stopped:
      m.tag = "Not uninstalled";
      m.tone = palette::kOrange;
      m.heading = "Nothing was removed";
      // `std::get` matches here because the Stopped phase comes only from that alternative.
      m.body = std::get<uninstall_state::Stopped>(state).text;
      m.main = DialogButton{"uninstall-main", "BACK"};
      break;
    case UninstallPhase::Done: {
      const auto& kept = std::get<uninstall_state::Done>(state).kept;
      m.tag = "Uninstalled";
      m.tone = palette::kGreen;
      m.heading = "Vantor was removed";
      m.body = "The game and its shortcuts are gone. Closing removes the launcher's own files and the launcher.";
      // What remains on the PC is appended as a list only when something was kept.
      if (!kept.empty()) {
        m.body += " Still on this PC:";
        m.list = kept;
      }
      m.main = DialogButton{"uninstall-main", "CLOSE"};
      break;
    }
  }
  return m;
}

UninstallMeasures measure_uninstall_dialog(const Fonts& fonts, const UninstallDialogModel& model) {
  // Heights of the body, each entry and the note, plus the widths of the buttons the model has.
  // Absent parts keep their default values.
  UninstallMeasures m;
  m.body = body_galley(fonts, model.body, kBodyWrap).size.y;
  for (const std::string& entry : model.list) {
    m.list.push_back(entry_galley(fonts, entry).size.y);
  }
  if (model.note) {
    m.note = note_galley(fonts, *model.note).size.y;
  }
  if (model.main) {
    m.main_width = button_width(model.main->label, kPrimaryButton);
  }
  if (model.uninstall) {
    m.uninstall_width = button_width(model.uninstall->label, kSecondaryButton);
  }
  return m;
}

UninstallLayout layout_uninstall_dialog(const UninstallDialogModel& model, const UninstallMeasures& measures) {
  const std::size_t rows = model.checks.size();
  // Content is body + 94 for the header, each entry + 6, the check rows × 28 + 8, and the note +
  // 14. With a 21 px body, two 19 px entries and a 17 px note this is 196. Adding 28 and 68 for
  // buttons gives a height of 292, so the box runs from 194 to 486.
  float content = measures.body + 94;
  for (std::size_t i = 0; i < model.list.size(); ++i) {
    // A list entry with no measured height counts as 0.
    content += (i < measures.list.size() ? measures.list[i] : 0) + 6;
  }
  if (rows > 0) {
    content += kCheckRow * static_cast<float>(rows) + 8;
  }
  if (model.note) {
    content += measures.note + 14;
  }
  const bool has_buttons = model.main.has_value() || model.uninstall.has_value();
  const float height = content + 28 + (has_buttons ? 68 : 0);
  // Unlike the two-button dialogs, the box edges here are not rounded.
  const float top = kCentreY - height / 2;
  const float bottom = kCentreY + height / 2;

  UninstallLayout layout;
  layout.box = {{kBoxLeft, top}, {kBoxRight, bottom}};
  layout.tag_y = top + 26;
  layout.heading_y = top + 50;
  layout.body_y = top + 94;
  float y = top + 94 + measures.body;
  for (std::size_t i = 0; i < model.list.size(); ++i) {
    y += 6;
    layout.list_y.push_back(y);
    y += i < measures.list.size() ? measures.list[i] : 0;
  }
  if (rows > 0) {
    // Checks start 14 below the last entry. Taking off 6 after the rows makes this stage add 28 ×
    // rows + 8, which is what the height reserved above.
    y += 14;
    for (std::size_t i = 0; i < rows; ++i) {
      layout.check_y.push_back(y);
      y += kCheckRow;
    }
    y -= 6;
  }
  if (model.note) {
    y += 14;
    layout.note_y = y;
  }
  if (model.main) {
    // The main button sits 72 to 28 px above the bottom, right-aligned at 832; in the example
    // above that is 414 to 458.
    layout.main = Rect{{kButtonsRight - measures.main_width, bottom - 72}, {kButtonsRight, bottom - 28}};
  }
  if (model.uninstall) {
    // UNINSTALL sits 16 px left of the main button, or at the right edge when there is no main
    // button.
    const float right = layout.main ? layout.main->min.x - kButtonGap : kButtonsRight;
    layout.uninstall = Rect{{right - measures.uninstall_width, bottom - 72}, {right, bottom - 28}};
  }
  return layout;
}

UninstallClicks draw_uninstall_dialog(const Painter& painter, const UninstallDialogModel& model) {
  const Fonts& fonts = *painter.fonts;
  const UninstallLayout layout = layout_uninstall_dialog(model, measure_uninstall_dialog(fonts, model));
  const Colour tone = opaque(model.tone);
  paint_veil_and_box(painter, layout.box);
  paint_caption(painter, kTextX, layout.tag_y, model.tag, tone);
  paint_heading(painter, kTextX, layout.heading_y, model.heading);
  paint_galley(painter, {kTextX, layout.body_y}, body_galley(fonts, model.body, kBodyWrap));
  for (std::size_t i = 0; i < model.list.size(); ++i) {
    // The bullet sits at the text's x, and the entry's text starts at 301.5 beside it.
    paint_bullet(painter, {kTextX, layout.list_y[i]}, 13, tone, 18.85f);
    paint_galley(painter, {kEntryX, layout.list_y[i]}, entry_galley(fonts, model.list[i]));
  }
  // `note_y` is set only when the model has a note, so the note is dereferenced only when present.
  if (layout.note_y) {
    paint_galley(painter, {kTextX, *layout.note_y}, note_galley(fonts, *model.note));
  }

  UninstallClicks clicks;
  for (std::size_t i = 0; i < model.checks.size(); ++i) {
    const DialogCheck& check = model.checks[i];
    // Only one toggle is reported per frame; if more than one checkbox reports a click, the last
    // one's id is kept.
    if (checkbox(kTextX, layout.check_y[i], check.label, check.ticked, check.id).clicked) {
      clicks.toggled = check.id;
    }
  }
  // A button is laid out only when the model has it, so its model entry exists whenever its rect
  // does.
  if (layout.uninstall && button(*layout.uninstall, model.uninstall->id, model.uninstall->label, kSecondaryButton)) {
    clicks.uninstall = true;
  }
  if (layout.main && button(*layout.main, model.main->id, model.main->label, kPrimaryButton)) {
    clicks.main = true;
  }
  return clicks;
}

}  // namespace vantor::ui
