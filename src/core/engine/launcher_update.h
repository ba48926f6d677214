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
// program and puts it beside the running one, telling the window through `EngineState::update`.
// True only when the new launcher is ready to start (`Installed`); the window then closes and the
// launcher hands over to it (`hand_over_to_new_launcher`), which takes the program's name once it
// has started. One update runs at a time: a second start while one runs does nothing.
[[nodiscard]] bool update_launcher(const std::shared_ptr<Engine>& engine);

// The start's clean-up of what a launcher update left (`remove_update_leftovers`): this launcher
// takes the program's name when it is the new one started on trial. Skipped while an update of
// this launcher runs (a start-up run again later), whose files it would take for leftovers.
[[nodiscard]] SettledUpdate settle_launcher_update(Engine& engine);

// Tells the player that the new launcher `version` couldn't start and this one stays: a failed
// update, or, when `required` (the service still asks for that version), a refused one, which
// keeps the start-up from going on rather than trying the same version again at once.
void report_update_not_started(Engine& engine, const std::string& version, bool required);

// The progress callback of the update download: sets `update` to `Required` with `version` and
// the percent so far, then asks the window for a repaint.
[[nodiscard]] UpdateProgress update_progress_callback(std::shared_ptr<Engine> engine, std::string version);

}  // namespace vantor
