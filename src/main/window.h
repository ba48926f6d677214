#pragma once

// The launcher's window, as start-up sees it. Both calls return when the window closes for
// good, or give the window shell's error text when no window can be opened.

#include <expected>
#include <memory>
#include <string>

#include "core/engine/engine.h"
#include "main/start_options.h"
#include "ui/shell/shell.h"

namespace vantor {

// The normal window over the launcher's back-end.
[[nodiscard]] std::expected<void, std::string> run_launcher_window(std::shared_ptr<Engine> engine,
                                                                   StartOptions options);

// The application creator of a normal run: called once by the shell when the window and its
// GUI context exist; prepares fonts and colours, publishes the window for wake-ups from other
// threads, starts the engine's start-up job on its own worker, and builds the application object
// the shell then owns.
[[nodiscard]] std::unique_ptr<ui::App> create_launcher_app(ui::CreationContext& context,
                                                           const std::shared_ptr<Engine>& engine, StartOptions options);

// The preview on sample data (options.state set, no focus flag). Touches none of the
// launcher's folders.
[[nodiscard]] std::expected<void, std::string> run_preview_window(StartOptions options);

}  // namespace vantor
