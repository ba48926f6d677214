#include "main/window.h"

#include "base/log.h"
#include "base/player_texts.h"
#include "base/ui_wake.h"
#include "core/engine/startup.h"
#include "imgui.h"
#include "platform/folder_picker.h"
#include "ui/app/app.h"
#include "ui/app/app_engine.h"
#include "ui/kit/assets.h"
#include "ui/kit/text.h"
#include "ui/preview/preview_app.h"
#include "ui/preview/tournaments_preview.h"
#include "ui/shell/shell.h"

namespace vantor {
namespace {

ui::WindowOptions window_options() {
  ui::WindowOptions options;  // "Vantor", app id "vantor-launcher", fixed 1120 x 680
  // Built while the window opens. Only the first frame's glyphs are baked before it; the rest
  // follow right after it is shown.
  options.fonts = ui::FontSet::FirstFrameFirst;
  if (auto icon = ui::decode_image(ui::assets::window_icon()); icon && icon->width == icon->height) {
    options.icon_rgba = std::move(icon->rgba);
    options.icon_size = icon->width;
  }
  return options;
}

ui::Page start_page(std::uint8_t page) {
  return page == ui::kNoPage ? ui::Page::Play : static_cast<ui::Page>(page);
}

// Fonts and colours, as both creators set them first. The launcher's window builds its fonts
// while it opens (window_options); a window opened otherwise gets the same set here.
void prepare_gui() {
  if (!ui::fonts_installed()) {
    ui::install_fonts(ImGui::GetIO(), ui::FontSet::FirstFrameFirst);
  }
  ui::apply_window_style(ImGui::GetStyle());
}

}  // namespace

std::unique_ptr<ui::App> create_launcher_app(ui::CreationContext& context, const std::shared_ptr<Engine>& engine,
                                             StartOptions options) {
  prepare_gui();
  std::shared_ptr<ui::WindowContext> window = context.window;
  set_ui_context({.request_repaint = [window] { window->request_repaint(); },
                  .bring_to_front =
                      [window] {
                        window->send(ui::command::Visible{true});
                        window->send(ui::command::Minimized{false});
                        window->send(ui::command::Focus{});
                        window->request_repaint();
                      }});
  if (options.minimized) {
    window->send(ui::command::Minimized{true});
  }
  ui::AppStart start;
  start.engine = ui::engine_for_window(engine);
  // The folder dialog and the tray (both on GTK, whose start opens a display connection of its
  // own), the music and the system's fallback fonts take long to set up and show nothing in the
  // first frame. The fonts are read on a worker: the window's thread only adds what it read.
  // The second frame runs this, before the player can have reached the folder dialog.
  start.after_first_frame = [window, native = context.native_window, data = engine->env.dirs.data,
                             tasks = engine->tasks](ui::LauncherApp& app) {
    if (auto picker = platform::system_folder_picker(native)) {
      app.folder_picker = std::move(*picker);
    } else {
      app.no_folder_dialog = std::move(picker.error());
    }
    app.tray_icon = ui::create_tray(window, data);
    if (!app.tray_icon) {
      log_info("no tray here: closing during a download asks first");
    }
    app.music_handle = ui::start_music();
    tasks->start(ui::fallback_font_reader());
  };
  start.screenshot_path = std::move(options.screenshot);
  start.start_minimized = options.minimized;
  start.start_page = start_page(options.page);
  start.focus_requested = std::move(options.focus_requested);
  start.close_requested = std::move(options.close_requested);
  // The application takes the engine's first snapshot before the start-up job begins.
  auto app = std::make_unique<ui::LauncherApp>(std::move(start));
  app->variant_name = std::move(options.variant);
  ui::tournaments::apply_tournaments_preview(*app, now_unix_seconds());
  engine->tasks->start([engine] { startup_job(engine); });
  return app;
}

std::expected<void, std::string> run_launcher_window(std::shared_ptr<Engine> engine, StartOptions options) {
  return ui::run_native(window_options(), [&](ui::CreationContext& context) {
    return create_launcher_app(context, engine, std::move(options));
  });
}

std::expected<void, std::string> run_preview_window(StartOptions options) {
  return ui::run_native(window_options(), [&](ui::CreationContext& context) -> std::unique_ptr<ui::App> {
    prepare_gui();
    auto app =
        ui::create_preview_app(context, {.state = options.state == ui::kNoScreen ? std::uint8_t{13} : options.state,
                                         .variant = std::move(options.variant),
                                         .screenshot = std::move(options.screenshot),
                                         .start_page = start_page(options.page),
                                         .minimized = options.minimized});
    app->after_first_frame = [](ui::LauncherApp&) { ui::open_fallback_fonts(); };
    return app;
  });
}

}  // namespace vantor
