/*
 * Runs the launcher window's per-frame logic. logic counts the frame and shows the window when the
 * shared focus flag or the tray's Open asks for it; any other tray choice marks the app as
 * quitting and closes it. It then runs the screenshot step, sets the music volume, sets the drag
 * area and asks for a repaint each second; ui draws nothing itself. The screenshot step keeps
 * frames coming every 50 ms until the picture arrives, writes it and then closes the window.
 */
#include "ui/app.h"

#include <cstdio>
#include <string>
#include <system_error>

namespace vantor::ui {

LauncherApp::LauncherApp(AppStart start)
    : screenshot_path(std::move(start.screenshot_path)),
      start_minimized(start.start_minimized),
      focus_requested(std::move(start.focus_requested)),
      tray_icon(std::move(start.tray_icon)),
      music_handle(std::move(start.music_handle)),
      current_page(start.start_page) {}

void show_window(Frame& frame) {
  frame.send(command::Visible{true});
  frame.send(command::Minimized{false});
  frame.send(command::Focus{});
}

void screenshot_step(LauncherApp& app, Frame& frame) {
  const std::optional<Screenshot>& shot = frame.input().screenshot;
  if (!shot) {
    // frame_count is raised before this runs, so the request goes out on the fourth frame, and
    // screenshot_requested_at keeps it to a single request.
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
    // Folder creation errors are dropped, so a folder that is still missing shows up as the
    // write's error instead.
    std::error_code ignored;
    if (path->has_parent_path()) {
      std::filesystem::create_directories(path->parent_path(), ignored);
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

void LauncherApp::logic(Frame& frame) {
  ++frame_count;
  // exchange(false) reads and clears the flag in one step, so each request from another thread
  // shows the window once.
  if (focus_requested && focus_requested->exchange(false)) {
    hidden_to_tray = false;
    show_window(frame);
  }
  if (tray_icon) {
    if (auto action = tray_icon->poll_tray_action()) {
      if (*action == TrayAction::Open) {
        hidden_to_tray = false;
        show_window(frame);
      } else {
        quitting = true;
        frame.send(command::Close{});
      }
    }
  }
  // Without the engine there is nothing to keep the window open for: a close request closes.
  screenshot_step(*this, frame);
  if (music_handle) {
    music_handle->set_volume(hidden_to_tray ? 0.0f : 0.25f);
  }
  frame.set_drag_area({Rect::from_size(0, 0, 1120, 40), {}});
  frame.request_repaint_after(std::chrono::seconds(1));
}

void LauncherApp::ui(Frame& /*frame*/) {}

}  // namespace vantor::ui
