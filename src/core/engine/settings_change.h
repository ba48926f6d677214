#pragma once

// Changes of the launcher settings from any thread: the window's settings page and the workers
// (the last sign-in name, the install folder). Each change is made to the engine's copy under
// the state lock, so that no change overwrites another; the file is written afterwards,
// outside every state lock, and a copy older than one already written never lands after it.

#include <functional>
#include <memory>
#include <utility>

#include "base/newest_copy_saver.h"
#include "core/launcher/settings.h"

namespace vantor {

class Engine;

// Writes numbered copies of `settings.json`, so that the file always ends with the newest one.
class SettingsSaver final : public NewestCopySaver<Settings> {
 public:
  explicit SettingsSaver(Write write) : NewestCopySaver("settings", std::move(write)) {}
};

// Applies `change` to the engine's settings under the state lock, saves the result to
// `settings.json` outside it, sets the download speed limit from the result and wakes the
// window. Gives the settings as changed. A failed write only logs; the change stays in effect.
Settings change_settings(Engine& engine, const std::function<void(Settings&)>& change);

// The same for the window's frame, which touches no disk: the change is in effect at once (the
// next snapshot shows it), and `settings.json` is written by a task on the engine's runner.
Settings change_settings_off_frame(const std::shared_ptr<Engine>& engine, const std::function<void(Settings&)>& change);

}  // namespace vantor
