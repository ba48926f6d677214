#pragma once

// The one procedure behind every change of the voice settings (`change_voice_settings`), with a
// step of the caller's own between applying the settings and saving them.

#include <functional>
#include <memory>

#include "squadcomm/client.h"
#include "squadcomm/settings.h"
#include "voice/executor.h"

namespace vantor {
class Engine;
}

namespace vantor::voice {

// Runs on the changing thread after the settings were applied, with the copy that is saved.
using AfterApply = std::function<void(const squadcomm::Client& client, const squadcomm::Settings& saved)>;

void change_voice_settings_then(const std::shared_ptr<Engine>& engine, const SettingsEdit& edit,
                                const AfterApply& after_apply);

}  // namespace vantor::voice
