#pragma once

// The two dialogs the frame paints over the main window: the question asked when the window is
// closed during a download and there is no tray, and the uninstall dialog, which asks what to
// remove, follows the uninstall while it runs and says how it ended.
//
// Each is a model (texts, tone, checkboxes, buttons: every decision, built from the frame's
// state), a layout (pure arithmetic on the measured texts) and a drawing function that
// returns what the player clicked. The frame carries the clicks out at once.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/state.h"
#include "core/game/game_start.h"
#include "ui/kit/geometry.h"
#include "ui/kit/palette.h"
#include "ui/kit/text.h"

namespace vantor::ui {

// The uninstall dialog's record while it is open: what the engine said an uninstall would
// remove when the dialog opened, and the player's two choices.
struct UninstallDialog {
  std::string install_folder;
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  bool offer_eac = false;     // Easy Anti-Cheat's service can be removed with the game
  bool offer_forget = false;  // a sign-in is saved on this PC
  bool remove_eac = false;
  bool forget_sign_in = false;
  // Why nothing can be uninstalled now (the summary's sentence); empty when it can be.
  std::string refused;
};

// ---- The close dialog -------------------------------------------------------------------

inline constexpr std::string_view kCloseDialogTag = "A download is running";
inline constexpr std::string_view kCloseDialogHeading = "Close the launcher?";
inline constexpr std::string_view kCloseDialogBody =
    "Closing stops the download. What\u2019s already here is kept, and it picks up where it stopped next time. "
    "Or keep it going with the window minimised.";
inline constexpr std::string_view kCloseDialogKeep = "KEEP DOWNLOADING";
// The same question while the game's folder moves: nothing downloads, and the next start settles
// the move from its record.
inline constexpr std::string_view kCloseDialogMoveTag = "A move is running";
inline constexpr std::string_view kCloseDialogMoveBody =
    "Closing stops the move. Nothing is lost: the next start finishes it or puts the game back in the old "
    "folder. Or keep it going with the window minimised.";
inline constexpr std::string_view kCloseDialogMoveKeep = "KEEP MOVING";

// What the close question is about: the job that holds the job flag.
enum class CloseSubject : std::uint8_t { Download, Move };

struct CloseDialogLayout {
  Rect box;
  Rect keep;        // KEEP DOWNLOADING, primary, the rightmost
  Rect stop_close;  // STOP AND CLOSE, secondary, 16 to its left
};
// `keep_width` and `stop_width`: the buttons' widths for their labels.
[[nodiscard]] CloseDialogLayout layout_close_dialog(float keep_width, float stop_width);

enum class CloseDialogClick : std::uint8_t { None, KeepDownloading, StopAndClose };
CloseDialogClick draw_close_dialog(const Painter& painter, CloseSubject subject = CloseSubject::Download);

// ---- The question whether the folder a move waits for is gone for good ---------------------

inline constexpr std::string_view kForgetQuestionTag = "A move waits for a folder";
inline constexpr std::string_view kForgetQuestionForget = "FORGET IT";
inline constexpr std::string_view kForgetQuestionKeep = "KEEP WAITING";

// What the game does while the move waits: it waits too (the waiting page), or it plays from the
// move's other folder (the move's note on PLAY).
enum class GameMeanwhile : std::uint8_t { Waits, Plays };

// The question, for a folder that isn't at its name or for one there that can't be used.
[[nodiscard]] std::string_view forget_question_heading(const MoveWait& wait);
// What giving the folder up does, in the player's words: which folder the game is played from
// then, and what becomes of the forgotten one should it come back.
[[nodiscard]] std::string forget_question_body(const MoveWait& wait, GameMeanwhile meanwhile);

// A box of the close dialog's width: a tag, a heading, a body of at least two lines, and two
// buttons at its right under the body. It grows with the body's height, as the fonts lay it out,
// and stays centred on y 340.
struct TwoButtonLayout {
  Rect box;
  float tag_y = 0;
  float heading_y = 0;
  float body_y = 0;
  Rect main;   // primary, the rightmost
  Rect other;  // secondary, 16 to its left
};
// KEEP WAITING is the main button, FORGET IT the other.
[[nodiscard]] TwoButtonLayout layout_forget_question(const Fonts& fonts, const MoveWait& wait, GameMeanwhile meanwhile);

enum class ForgetQuestionClick : std::uint8_t { None, Forget, KeepWaiting };
ForgetQuestionClick draw_forget_question(const Painter& painter, const MoveWait& wait, GameMeanwhile meanwhile);

// ---- The note that OPEN showed nothing -------------------------------------------------------

// A folder OPEN or OPEN FOLDER asked the desktop to show, and why it wasn't (never `Shown`): the
// note says so and names the folder, which the player may open by hand.
struct FolderNote {
  std::filesystem::path folder;
  FolderShown why = FolderShown::NoFileManager;
  bool operator==(const FolderNote&) const = default;
};

inline constexpr std::string_view kFolderNoteCopy = "COPY PATH";
inline constexpr std::string_view kFolderNoteClose = "OK";

[[nodiscard]] std::string_view folder_note_tag(const FolderNote& note);
[[nodiscard]] std::string_view folder_note_heading(const FolderNote& note);
[[nodiscard]] std::string folder_note_body(const FolderNote& note);

// OK is the main button, COPY PATH the other; a long folder name wraps in the body.
[[nodiscard]] TwoButtonLayout layout_folder_note(const Fonts& fonts, const FolderNote& note);

enum class FolderNoteClick : std::uint8_t { None, CopyPath, Close };
FolderNoteClick draw_folder_note(const Painter& painter, const FolderNote& note);

// ---- The uninstall dialog ---------------------------------------------------------------

enum class UninstallPhase : std::uint8_t {
  Question,  // nothing started: what should go?
  Asking,    // running, while the system asks for permission to remove Easy Anti-Cheat
  Running,
  Stopped,  // nothing was removed, with the reason
  Done,     // removed, with what stays
};

[[nodiscard]] UninstallPhase uninstall_phase(const UninstallState& state);

// The uninstall dialog is shown while its record is open or an uninstall has started.
[[nodiscard]] bool uninstall_dialog_shown(const std::optional<UninstallDialog>& dialog, const UninstallState& state);

struct DialogButton {
  std::string_view id;
  std::string_view label;
  bool operator==(const DialogButton&) const = default;
};

struct DialogCheck {
  std::string_view id;
  std::string_view label;
  bool ticked = false;
  bool operator==(const DialogCheck&) const = default;
};

inline constexpr std::string_view kUninstallEacCheck = "uninstall-eac";
inline constexpr std::string_view kUninstallForgetCheck = "uninstall-forget";

struct UninstallDialogModel {
  UninstallPhase phase = UninstallPhase::Question;
  std::string_view tag;  // drawn upper case
  Rgb tone;
  std::string_view heading;
  std::string body;
  std::vector<std::string> list;          // bullet entries
  std::optional<std::string> note;        // the question's closing note
  std::vector<DialogCheck> checks;        // the question's choices, in order
  std::optional<DialogButton> main;       // primary: KEEP VANTOR, BACK or CLOSE
  std::optional<DialogButton> uninstall;  // secondary: UNINSTALL, left of the main one
};

// `dialog` may be absent once an uninstall has started; `game_settings` is the game's own
// settings folder when one exists. The preview names no folder in the note.
[[nodiscard]] UninstallDialogModel build_uninstall_dialog(const std::optional<UninstallDialog>& dialog,
                                                          const UninstallState& state,
                                                          const std::optional<std::filesystem::path>& game_settings,
                                                          bool preview);

// The heights of the wrapped texts and the buttons' widths, as the fonts lay them out.
struct UninstallMeasures {
  float body = 0;
  std::vector<float> list;
  float note = 0;
  float main_width = 0;
  float uninstall_width = 0;
};
[[nodiscard]] UninstallMeasures measure_uninstall_dialog(const Fonts& fonts, const UninstallDialogModel& model);

// Where everything goes: the box grows with its content and stays centred on y 340.
struct UninstallLayout {
  Rect box;
  float tag_y = 0;
  float heading_y = 0;
  float body_y = 0;
  std::vector<float> list_y;
  std::vector<float> check_y;
  std::optional<float> note_y;
  std::optional<Rect> main;
  std::optional<Rect> uninstall;
};
[[nodiscard]] UninstallLayout layout_uninstall_dialog(const UninstallDialogModel& model,
                                                      const UninstallMeasures& measures);

struct UninstallClicks {
  bool main = false;
  bool uninstall = false;
  std::optional<std::string_view> toggled;  // the id of the checkbox clicked
};
UninstallClicks draw_uninstall_dialog(const Painter& painter, const UninstallDialogModel& model);

}  // namespace vantor::ui
