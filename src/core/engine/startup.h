#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "core/launcher/selfupdate.h"

namespace vantor {

class Engine;

// The start-up sequence, run on its own thread once the window exists (and again when the
// launcher started without the service and the service came back): a folder move cut short
// settled, clean-up after a self-update, the launcher document, a required launcher update, then the session restore
// from the stored refresh token, the sign-in screen, or offline play.
void startup_job(const std::shared_ptr<Engine>& engine);

// The one way the engine reads the launcher document. Measures the service's latency over
// three requests (the last two conditional), keeps the document and turns its update offer
// into the state's `update`. False when the service did not answer.
[[nodiscard]] bool fetch_launcher_document(Engine& engine);

// The launcher update that the current document requires, when it passes every check.
[[nodiscard]] std::optional<UpdateOffer> pending_update_offer(Engine& engine);

}  // namespace vantor
