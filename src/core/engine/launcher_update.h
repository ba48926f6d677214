#pragma once

// The engine's job that applies a launcher update offer, and the download's progress callback.

#include <cstdint>
#include <memory>
#include <string>

#include "core/launcher/selfupdate.h"

namespace vantor {

class Engine;

inline constexpr std::string_view kUpdateAfterDownloadNote = "The launcher updates itself after this download.";

// Judges the current document's offer and, unless an install or verify job runs (the update then
// waits for the job's end, with the note kUpdateAfterDownloadNote), downloads and proves the new
// program and puts it in place of the running one, telling the window through
// `EngineState::update`. True only when the new launcher is in place (`Installed`); the window
// then restarts into it. One update runs at a time: a second start while one runs does nothing.
[[nodiscard]] bool update_launcher(const std::shared_ptr<Engine>& engine);

// The progress callback of the update download: sets `update` to `Required` with `version` and
// the percent so far, then asks the window for a repaint.
[[nodiscard]] UpdateProgress update_progress_callback(std::shared_ptr<Engine> engine, std::string version);

}  // namespace vantor
