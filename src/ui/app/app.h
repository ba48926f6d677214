#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/mailbox.h"
#include "core/engine/engine_state.h"
#include "ui/app/app_engine.h"
#include "ui/app/dialogs.h"
#include "ui/app/folder_pick.h"
#include "ui/model/main_view.h"
#include "ui/model/page.h"
#include "ui/pages/page_states.h"
#include "ui/shell/music.h"
#include "ui/shell/shell.h"
#include "ui/shell/tray.h"
#include "ui/tournaments/roster_pick.h"
#include "ui/twofactor/inputs.h"
#include "ui/voice/page_state.h"
#include "ui/voice/status.h"
#include "voice/voice_state.h"

namespace vantor::ui {

using FocusRequest = std::shared_ptr<std::atomic<bool>>;

// The answer of a folder change or move, which runs on the engine's task runner (it reads the
// install state and asks the drive for free space; a move may copy the whole game).
struct FolderChangeAnswer {
  bool moved = false;
  std::expected<void, std::string> result;
};

// The uninstall dialog's question for what an uninstall would remove: each choice it offers
// starts ticked.
[[nodiscard]] UninstallDialog uninstall_dialog_for(const UninstallSummary& summary);

class LauncherApp;

// What the application creator hands the application object.
struct AppStart {
  std::optional<std::filesystem::path> screenshot_path;
  bool start_minimized = false;
  Page start_page = Page::Play;
  FocusRequest focus_requested;  // null in the preview
  // Set by the system's request to end the launcher: it closes for good without asking, as
  // STOP AND CLOSE does. Null in the preview.
  FocusRequest close_requested;
  std::unique_ptr<Tray> tray_icon;
  std::unique_ptr<MusicHandle> music_handle;
  std::unique_ptr<AppEngine> engine;         // none in the preview
  std::optional<EngineState> preview_state;  // the preview's sample state
  std::shared_ptr<platform::FolderPicker> folder_picker;
  std::string no_folder_dialog;  // without a picker: why no dialog can be shown
  // The start-up work that nothing in the first frame needs (the tray, the music, the fonts
  // beyond the embedded ones): run by the frame that follows at once the first drawn one.
  std::function<void(LauncherApp&)> after_first_frame;
};

// The window's application object: the shell calls logic, then ui, once per frame on the main
// thread. Between frames it keeps what the immediate-mode views remember: the frame's copy of
// the engine state, the input fields, the dialogs and pages, and the window flags.
class LauncherApp : public App {
 public:
  explicit LauncherApp(AppStart start);

  void logic(Frame& frame) override;
  void ui(Frame& frame) override;
  void check(WindowContext& context) override;
  Rgb clear_colour() const override { return palette::kBackground; }

  // The folder dialog (a task on the engine's runner), modal to `window`, or the inline path
  // editor in the preview and when no dialog can be shown.
  void start_folder_pick(WindowContext& window, bool moves);
  // A folder chosen in the dialog or typed into the path editor. The change or move runs on the
  // engine's task runner and shows its result a frame later; one at a time.
  void apply_picked_folder(const std::filesystem::path& path, bool moves);
  // The texts and the editor after a folder change or move.
  void finish_folder_change(const std::expected<void, std::string>& result, bool moved);
  // CLEAR CACHE and UNINSTALL VANTOR: the work runs on the engine's workers; a later frame
  // shows its answer (the foot bar's sentence, the uninstall dialog). Nothing without an engine.
  void start_clear_cache();
  void start_uninstall_question();
  // OPEN, OPEN FOLDER and OPEN LOGS FOLDER (`logs`: the launcher's logs folder, made when missing,
  // in place of `folder`): the desktop's file manager is asked on the engine's workers, and a
  // folder it didn't show comes back as the note that says so. Nothing without an engine.
  void open_folder(const std::filesystem::path& folder, bool logs = false);
  // Shows the two-factor section of SETTINGS with no form open, and reads the account's
  // status again when one is signed in.
  void open_two_factor_settings();
  // The state work that falls due with time rather than with an event (the service's periodic
  // refresh, the tournaments' polling). Run by every frame and by the check between frames, so
  // a window at rest keeps it going without building frames.
  void periodic_work();
  // How long until the main view built from `state` shows other texts than the last frame's
  // (a countdown, "3 minutes ago", a notice that begins or ends), looked for second by second
  // over the next few seconds; at most kRestCheckEvery.
  [[nodiscard]] std::chrono::milliseconds until_view_changes(const EngineState& state) const;

  EngineState frame_state;
  std::optional<EngineState> preview_state;
  // Shared with a running folder move, which may outlive the window.
  std::shared_ptr<AppEngine> engine;
  std::unique_ptr<Tray> tray_icon;
  std::unique_ptr<MusicHandle> music_handle;
  std::shared_ptr<platform::FolderPicker> folder_picker;  // none when no dialog can be shown
  std::string no_folder_dialog;                           // why not, logged once per run
  bool told_why_no_dialog = false;
  std::string login_text;
  std::string password_text;
  BugReportForm bug_form;
  FolderEditor folder;
  std::optional<UninstallDialog> uninstall_dialog;
  std::optional<std::filesystem::path> screenshot_path;
  std::optional<std::chrono::steady_clock::time_point> screenshot_requested_at;
  bool start_minimized = false;
  FocusRequest focus_requested;
  FocusRequest close_requested;
  std::chrono::steady_clock::time_point last_refresh_check;
  std::function<void(LauncherApp&)> after_first_frame;  // until the second frame runs it
  // The main view as this frame's state and second show it, and whether the window was
  // minimised: the check between frames compares a fresh build with it.
  MainView shown_view;
  bool window_minimized = false;
  bool window_shown = true;  // neither hidden nor minimised in the last frame
  // The folder dialog's answer and then the folder change's, each taken by a frame that follows.
  Mailbox<PickedFolder> picked_folder = make_mailbox<PickedFolder>();
  Mailbox<FolderChangeAnswer> folder_change = make_mailbox<FolderChangeAnswer>();
  bool folder_change_running = false;
  // The settings page's workers: the foot bar's sentence after CLEAR CACHE and the summary that
  // opens the uninstall dialog.
  Mailbox<std::string> cache_notice = make_mailbox<std::string>();
  Mailbox<UninstallSummary> uninstall_summary = make_mailbox<UninstallSummary>();
  // A folder that OPEN didn't show, from the worker that asked the desktop, and the note over the
  // window that says so until the player closes it.
  Mailbox<FolderNote> folder_not_shown = make_mailbox<FolderNote>();
  std::optional<FolderNote> folder_note;
  std::uint64_t frame_count = 0;
  bool job_seen_running = false;  // an install, update or verify job ran as the last frame began
  bool close_dialog_open = false;
  // The question whether the folder a move waits for is gone for good (the PLAY page's IT'S GONE).
  bool forget_question_open = false;
  bool quitting = false;
  bool playing_handled = false;
  bool hidden_to_tray = false;
  std::uint8_t last_screen = kNoScreen;
  bool sign_in_job_seen = false;  // the sign-in screen was busy with a job in the last frame
  Page current_page = Page::Play;
  TwoFactorInputs two_factor;  // what is typed into the two-factor screens

  // ---- The tournament pages (ui/app/tournaments_navigation.h) ----
  tournaments::TournamentsPageState tournaments;
  // The preview's own tournaments data; a normal run draws the engine's copy.
  std::optional<TournamentsView> preview_tournaments;
  std::optional<std::string> variant_name;
  // The preview's page of a tournament the player opens there, by its id, as of `now`.
  std::function<std::shared_ptr<const TournamentPage>(std::int64_t id, std::int64_t now)> preview_tournament;

  // ---- The TEAM VOICE page (ui/app/voice_window.h) ----
  voice::VoicePageState voice_page;
  // The preview's voice sample; a normal run draws the engine's voice copy.
  std::optional<vantor::voice::VoiceSnapshot> preview_voice;
  // This frame's voice data, taken before anything is drawn.
  vantor::voice::VoiceSnapshot voice_frame = vantor::voice::empty_voice_snapshot();
  bool window_ptt_held = false;   // the last reading handed to the voice client
  bool voice_checking = false;    // the page was in view in the last frame
  voice::VoiceShown voice_drawn;  // what of it changes unannounced, as the last frame drew it
  // Key capture was armed in this frame's voice data or the last one's: an Escape of this frame
  // belongs to the capture (its reader may have ended it already) and does nothing else.
  bool escape_ends_capture = false;
};

// How often a window at rest looks between frames for the periodic work (the service's
// refresh falls due every 300 s), and how far ahead it looks for a clock's text that turns.
inline constexpr std::chrono::seconds kRestCheckEvery{5};

// Whether the window offers the tray (the preview draws as if it did).
[[nodiscard]] bool window_has_tray(const LauncherApp& app);

// How long until the Unix second turns (and a clock's text may change), with a small margin so
// that the new second has begun when it runs out.
[[nodiscard]] std::chrono::milliseconds until_next_second(std::chrono::system_clock::time_point now);

// Visible(true), Minimized(false), Focus, in that order.
void show_window(Frame& frame);

// The --screenshot step of a frame: asks for the picture on the fourth frame, keeps frames
// coming every 50 ms meanwhile, writes the picture that arrives (format by extension) and then
// closes the window. A picture that can't be written is reported on standard error.
void screenshot_step(LauncherApp& app, Frame& frame);

// The music's volume for a setting of 0-100: a square curve (50 gives 0.25), silent while the
// game plays, while the window hides in the tray or when muted.
[[nodiscard]] float music_volume(const Settings& settings, bool playing, bool hidden_to_tray);

}  // namespace vantor::ui
