#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "ui/music.h"
#include "ui/page.h"
#include "ui/shell.h"
#include "ui/tray.h"

namespace vantor::ui {

using FocusRequest = std::shared_ptr<std::atomic<bool>>;

// What the application creator hands the application object.
struct AppStart {
  std::optional<std::filesystem::path> screenshot_path;
  bool start_minimized = false;
  Page start_page = Page::Play;
  FocusRequest focus_requested;  // null in the preview
  std::unique_ptr<Tray> tray_icon;
  std::unique_ptr<MusicHandle> music_handle;
};

// The window's application object: the shell calls logic, then ui, once per frame on the main
// thread. FIXME: the pages, the engine's snapshot and the per-frame engine work come with the
// main window; for now it draws the window's background and runs the frame loop, the focus
// request, the tray, the close request and the screenshot.
class LauncherApp : public App {
 public:
  explicit LauncherApp(AppStart start);

  void logic(Frame& frame) override;
  void ui(Frame& frame) override;
  Rgb clear_colour() const override { return palette::kBackground; }

  std::optional<std::filesystem::path> screenshot_path;
  std::optional<std::chrono::steady_clock::time_point> screenshot_requested_at;
  bool start_minimized = false;
  FocusRequest focus_requested;
  std::unique_ptr<Tray> tray_icon;
  std::unique_ptr<MusicHandle> music_handle;
  std::uint64_t frame_count = 0;
  bool quitting = false;
  bool hidden_to_tray = false;
  Page current_page = Page::Play;
};

// Visible(true), Minimized(false), Focus, in that order.
void show_window(Frame& frame);

// The --screenshot step of a frame: asks for the picture on the fourth frame, keeps frames
// coming every 50 ms meanwhile, writes the picture that arrives (format by extension) and then
// closes the window. A picture that can't be written is reported on standard error.
void screenshot_step(LauncherApp& app, Frame& frame);

}  // namespace vantor::ui
