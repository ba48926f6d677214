#include "ui/app/app.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/crash.h"
#include "base/log.h"
#include "base/player_texts.h"
#include "base/ui_wake.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "ui/app/carry_out.h"
#include "ui/app/frame.h"
#include "ui/app/tournaments_navigation.h"
#include "ui/app/voice_window.h"
#include "ui/twofactor/settings_model.h"
#include "ui/view/build_main_view.h"

namespace vantor::ui {
namespace {

using namespace std::chrono_literals;

// Only when the move itself fails with a bug; its own refusals have their sentences.
constexpr std::string_view kMoveFailedText = "The game couldn\u2019t be moved. Try again.";

bool screen_in_progress(Screen screen) {
  switch (screen) {
    case Screen::Starting:
    case Screen::Preparing:
    case Screen::Downloading:
    case Screen::Verifying:
    case Screen::Repairing:
    case Screen::ErrorServer:
    case Screen::SelfUpdate:
      return true;
    default:
      return false;
  }
}

// The folder change or move on the engine's task runner; its answer waits in `answer` for the
// next frame.
void change_folder_task(const std::shared_ptr<AppEngine>& engine, const Mailbox<FolderChangeAnswer>& answer,
                        const std::filesystem::path& path, bool moves) {
  // A bug in the work is logged by run_thread_body; the editor still gets its answer.
  std::expected<void, std::string> result = std::unexpected(std::string(moves ? kMoveFailedText : kInternalFaultText));
  run_thread_body([&] { result = moves ? engine->change_install_folder(path) : engine->set_install_folder(path); });
  put(*answer, FolderChangeAnswer{.moved = moves, .result = std::move(result)});
  wake_ui();
}

// Steps 4 to 8 of a frame: the window around the game, the self-update restart, the focus
// request, the tray and the close request.
void window_step(LauncherApp& app, Frame& frame, Screen screen) {
  if (screen == Screen::Playing && !app.playing_handled) {
    app.playing_handled = true;
    if (app.tray_icon) {
      app.hidden_to_tray = true;
      frame.send(command::Visible{false});
    } else {
      frame.send(command::Minimized{true});
    }
  } else if (screen != Screen::Playing && app.playing_handled) {
    app.playing_handled = false;
    app.hidden_to_tray = false;
    show_window(frame);
  }

  // The new launcher is ready beside this one: the window closes, and the start hands over to it
  // once this launcher has let go of everything.
  if (std::holds_alternative<launcher_update::Installed>(app.frame_state.update) && app.engine && !app.quitting) {
    app.quitting = true;
    app.engine->on_launcher_closing();
    frame.send(command::Close{});
  }

  if (app.focus_requested && app.focus_requested->exchange(false)) {
    app.hidden_to_tray = false;
    show_window(frame);
  }

  // The tray menu's choices are the player's acts, carried out where the window's are.
  if (app.tray_icon) {
    if (auto action = app.tray_icon->poll_tray_action()) {
      const Request chosen = *action == TrayAction::Open ? Request(request::ShowWindow{}) : Request(request::Quit{});
      carry_out(app, frame, {chosen}, now_unix_seconds());
    }
  }

  // The system's request to end (a logout, a shutdown): nobody is there to answer a question,
  // so the launcher closes as STOP AND CLOSE does: the job stopped, its state kept, a normal exit.
  if (app.close_requested && app.close_requested->exchange(false) && !app.quitting) {
    log_info("the system asked the launcher to close");
    app.close_dialog_open = false;
    app.quitting = true;
    frame.send(command::Close{});
  }
  // The question is about a running download; once the job has ended there is nothing to ask.
  if (app.close_dialog_open && app.engine && !app.engine->job_running()) app.close_dialog_open = false;

  if (!frame.input().close_requested) return;
  const bool downloading = app.engine && app.engine->job_running();
  if (std::holds_alternative<uninstall_state::Done>(app.frame_state.uninstall)) {
    app.quitting = true;
    if (app.engine) {
      app.engine->on_launcher_closing();
      app.engine->uninstall_launcher_files();
    }
  } else if (!app.engine) {
    // Nothing to keep the window open for.
  } else if (app.quitting) {
    app.engine->on_launcher_closing();
    app.engine->uninstall_launcher_files();
  } else if (app.tray_icon && (app.frame_state.settings.close_to_tray || downloading)) {
    frame.send(command::CancelClose{});
    frame.send(command::Visible{false});
    app.hidden_to_tray = true;
  } else if (downloading) {
    frame.send(command::CancelClose{});
    app.close_dialog_open = true;
  } else {
    app.engine->on_launcher_closing();
  }
}

// The settings page's answers from its workers.
void take_page_jobs(LauncherApp& app) {
  std::optional<std::string> notice = take(*app.cache_notice);
  std::optional<UninstallSummary> summary = take(*app.uninstall_summary);
  std::optional<FolderNote> not_shown = take(*app.folder_not_shown);
  if (notice) app.folder.notice = std::move(*notice);
  if (summary) app.uninstall_dialog = uninstall_dialog_for(*summary);
  if (not_shown) app.folder_note = std::move(*not_shown);
}

// The side pages that draw a clock of their own (an age, a countdown, a tournament's start)
// beside what the main view shows.
bool page_shows_clock(const LauncherApp& app) {
  switch (app.current_page) {
    case Page::KnownIssues:
    case Page::Tournaments:
      return true;
    case Page::Settings:
      return app.two_factor.section_open;
    default:
      return false;
  }
}

}  // namespace

LauncherApp::LauncherApp(AppStart start)
    : preview_state(std::move(start.preview_state)),
      engine(std::move(start.engine)),
      tray_icon(std::move(start.tray_icon)),
      music_handle(std::move(start.music_handle)),
      folder_picker(std::move(start.folder_picker)),
      no_folder_dialog(std::move(start.no_folder_dialog)),
      screenshot_path(std::move(start.screenshot_path)),
      start_minimized(start.start_minimized),
      focus_requested(std::move(start.focus_requested)),
      close_requested(std::move(start.close_requested)),
      last_refresh_check(std::chrono::steady_clock::now()),
      after_first_frame(std::move(start.after_first_frame)),
      current_page(start.start_page) {
  if (engine) {
    frame_state = engine->snapshot();
  } else if (preview_state) {
    frame_state = *preview_state;
  }
  login_text = frame_state.settings.last_login;
}

void show_window(Frame& frame) {
  frame.send(command::Visible{true});
  frame.send(command::Minimized{false});
  frame.send(command::Focus{});
}

void screenshot_step(LauncherApp& app, Frame& frame) {
  const std::optional<Screenshot>& shot = frame.input().screenshot;
  if (!shot) {
    if (app.screenshot_path && !app.screenshot_requested_at && app.frame_count > 3) {
      app.screenshot_requested_at = std::chrono::steady_clock::now();
      frame.send(command::Screenshot{});
    }
    if (app.screenshot_path) {
      frame.request_repaint_after(std::chrono::milliseconds(50));
    }
    return;
  }
  std::optional<std::filesystem::path> path =
      shot->path ? std::optional<std::filesystem::path>(*shot->path) : app.screenshot_path;
  if (path) {
    if (path->has_parent_path()) {
      // A failure shows in the write below.
      (void)platform::make_folders(path->parent_path(), platform::FolderAccess::OthersRead);
    }
    if (auto written = write_image(path->string(), shot->width, shot->height, shot->rgba); !written) {
      const std::string line = "screenshot: " + written.error() + "\n";
      std::fwrite(line.data(), 1, line.size(), stderr);
      std::fflush(stderr);
    }
  }
  if (app.screenshot_path) {
    frame.send(command::Close{});
  }
}

float music_volume(const Settings& settings, bool playing, bool hidden_to_tray) {
  if (playing || hidden_to_tray || settings.music_muted) return 0.0f;
  const float v = static_cast<float>(std::min<std::uint8_t>(settings.music_volume, 100)) / 100.0f;
  return v * v;
}

void LauncherApp::start_folder_pick(WindowContext& window, bool moves) {
  folder.error.clear();
  if (!preview_state && !folder_picker && !std::exchange(told_why_no_dialog, true)) {
    log_info("no folder dialog can be shown (" + no_folder_dialog + "); the folder is typed in instead");
  }
  if (preview_state || !folder_picker) {
    folder.edit = frame_state.install_dir.string();
    folder.moves = moves;
    return;
  }
  if (!folder_picker || !engine) return;
  // The dialog blocks its task until the player answers; the frame goes on meanwhile. It is
  // modal to the window, which the window manager doesn't enforce: the window holds its own
  // input from the press until the answer.
  const FolderPurpose purpose = moves ? FolderPurpose::MoveTo : FolderPurpose::PointTo;
  engine->run_task([picker = folder_picker, current = frame_state.install_dir, answer = picked_folder, purpose,
                    hold = window.hold_input()]() mutable {
    pick_install_folder_task(*picker, current, *answer, purpose, wake_ui);
    hold.reset();
  });
}

void LauncherApp::apply_picked_folder(const std::filesystem::path& path, bool moves) {
  if (!engine) {
    folder.edit.reset();
    return;
  }
  if (folder_change_running) return;
  folder_change_running = true;
  engine->run_task(std::bind_front(change_folder_task, engine, folder_change, path, moves));
}

void LauncherApp::finish_folder_change(const std::expected<void, std::string>& result, bool moved) {
  if (!result) {
    folder.error = result.error();
    return;
  }
  folder.edit.reset();
  folder.error.clear();
  folder.notice = moved ? "The game was moved" : "Install folder changed";
  if (frame_state.account) engine->refresh_install_status();
}

UninstallDialog uninstall_dialog_for(const UninstallSummary& summary) {
  return UninstallDialog{.install_folder = summary.install_folder.string(),
                         .files = summary.files,
                         .bytes = summary.size,
                         .offer_eac = summary.has_eac,
                         .offer_forget = summary.has_saved_sign_in,
                         .remove_eac = summary.has_eac,
                         .forget_sign_in = summary.has_saved_sign_in,
                         .refused = summary.refused};
}

void LauncherApp::start_clear_cache() {
  if (!engine) return;
  engine->clear_cache([answer = cache_notice](std::string text) { put(*answer, std::move(text)); });
}

void LauncherApp::open_folder(const std::filesystem::path& folder, bool logs) {
  if (!engine) return;
  // A folder shown needs no word; one that wasn't gets the note, with its path.
  AppEngine::FolderOpened done = [answer = folder_not_shown](const std::filesystem::path& opened, FolderShown shown) {
    if (shown != FolderShown::Shown) put(*answer, FolderNote{.folder = opened, .why = shown});
  };
  if (logs) {
    engine->open_logs_folder(std::move(done));
  } else {
    engine->open_folder(folder, std::move(done));
  }
}

void LauncherApp::start_uninstall_question() {
  if (!engine) return;
  engine->uninstall_summary(
      [answer = uninstall_summary](UninstallSummary summary) { put(*answer, std::move(summary)); });
}

void LauncherApp::open_two_factor_settings() {
  current_page = Page::Settings;
  two_factor.section_open = true;
  reset_settings_inputs(two_factor);
  const bool read_status = frame_state.account && !preview_state;
  if (read_status) {
    two_factor.status_requested = true;
    two_factor.was_on_settings = true;
  }
  if (!engine) return;
  engine->clear_two_factor_notice();
  engine->clear_two_factor_result();
  if (read_status) engine->two_factor_status();
}

bool window_has_tray(const LauncherApp& app) {
  return app.tray_icon != nullptr || app.preview_state.has_value();
}

std::chrono::milliseconds until_next_second(std::chrono::system_clock::time_point now) {
  constexpr auto kMargin = 2ms;
  const auto into_second = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1s;
  return 1s - into_second + kMargin;
}

void LauncherApp::periodic_work() {
  if (engine) {
    const auto instant = std::chrono::steady_clock::now();
    if (instant - last_refresh_check > 1s) {
      last_refresh_check = instant;
      engine->periodic_refresh_if_due();
    }
  }
  tournaments::poll_tournaments(*this, window_minimized);
}

std::chrono::milliseconds LauncherApp::until_view_changes(const EngineState& state) const {
  const auto wall = std::chrono::system_clock::now();
  const std::int64_t now = std::chrono::floor<std::chrono::seconds>(wall.time_since_epoch()).count();
  const bool has_tray = window_has_tray(*this);
  for (int ahead = 1; ahead <= kRestCheckEvery.count(); ++ahead) {
    if (build_main_view(state, now + ahead, has_tray) != shown_view) {
      return until_next_second(wall) + std::chrono::seconds(ahead - 1);
    }
  }
  return kRestCheckEvery;
}

void LauncherApp::check(WindowContext& context) {
  periodic_work();
  if (voice_window_check(*this, context)) {
    return;  // the frame asked for sets the next check
  }
  if (!window_shown) {
    context.request_check_after(kRestCheckEvery);
    return;
  }
  // The state is read afresh, so that a change nobody announced shows too.
  std::optional<EngineState> state;
  if (engine) {
    state = engine->snapshot();
  } else if (preview_state) {
    state = *preview_state;
  }
  if (!state) {
    context.request_check_after(kRestCheckEvery);
    return;
  }
  if (build_main_view(*state, now_unix_seconds(), window_has_tray(*this)) != shown_view) {
    context.request_repaint();
    return;
  }
  context.request_check_after(until_view_changes(*state));
}

void LauncherApp::logic(Frame& frame) {
  ++frame_count;
  if (after_first_frame && frame_count > 1) {
    std::exchange(after_first_frame, nullptr)(*this);
  }
  const std::int64_t now = now_unix_seconds();
  window_minimized = frame.input().minimized;
  window_shown = frame.input().visible && !frame.input().minimized;

  // Read before the copy: once it says no job runs, the copy holds nothing of one.
  const bool job_running = engine && engine->job_running();
  if (engine) {
    frame_state = engine->snapshot();
  } else if (preview_state) {
    frame_state = *preview_state;
  }
  const Screen screen = frame_state.screen;
  shown_view = build_main_view(frame_state, now, window_has_tray(*this));
  if (job_seen_running && !job_running) {
    // The last frame's copies of a job's progress (its rows, their view) were the window's share of
    // what the job built, freed just now: given back like the job's own, which it gave back as it
    // ended, before these went.
    platform::release_free_memory();
  }
  job_seen_running = job_running;

  if (auto picked = take(*picked_folder)) apply_picked_folder(picked->folder, picked->purpose == FolderPurpose::MoveTo);
  if (auto changed = take(*folder_change)) {
    folder_change_running = false;
    finish_folder_change(changed->result, changed->moved);
  }
  take_page_jobs(*this);
  window_step(*this, frame, screen);
  screenshot_step(*this, frame);
  periodic_work();
  voice_window_step(*this, frame);

  if (music_handle) {
    music_handle->set_volume(music_volume(frame_state.settings, screen == Screen::Playing, hidden_to_tray));
  }
  // The title bar left of its buttons moves the window.
  frame.set_drag_area({Rect::from_size(0, 0, 968, 40), {}});
  // At rest nothing is drawn until something shown changes: workers wake the window with their
  // results, and checks between frames run the periodic work and look for a clock's text that
  // turned. A job's figures move with no announcement, so frames keep coming while one runs.
  if (screen_in_progress(screen) || frame_state.busy) {
    frame.request_repaint_after(100ms);
  } else if (page_shows_clock(*this) && window_shown) {
    frame.request_repaint_after(until_next_second(std::chrono::system_clock::now()));
  }
  // The first check at the second's turn; each check then sets the next one (frames during
  // input come too often to look ahead in each).
  if (!screen_in_progress(screen) && !frame_state.busy) {
    frame.request_check_after(window_shown ? until_next_second(std::chrono::system_clock::now()) : kRestCheckEvery);
  }
  if (after_first_frame) {
    frame.request_repaint_after(0ms);  // the rest of the start-up, once this frame is drawn
  }
  // "COPIED" turns back into its label after a while.
  if (const auto left = copied_time_left(two_factor.last_copy, std::chrono::steady_clock::now()); left > 0ms) {
    frame.request_repaint_after(left);
  }
}

void LauncherApp::ui(Frame& frame) {
  frame_ui(*this, frame);
}

}  // namespace vantor::ui
