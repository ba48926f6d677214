#pragma once

// Changes of the launcher settings from any thread: the window's settings page and the workers
// (the last sign-in name, the install folder). Each change is made to the engine's copy under
// the state lock, so that no change overwrites another; the file is written afterwards,
// outside every state lock, and a copy older than one already written never lands after it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "base/guarded.h"
#include "core/launcher/settings.h"

namespace vantor {

class Engine;

// Writes numbered copies of the settings so that the file always ends with the newest one.
// One thread writes at a time, and only the newest copy handed in: a copy handed in while
// another thread writes is left to that thread, which writes it before returning; a copy
// older than one already handed in is dropped. No lock is held while writing.
class SettingsSaver {
 public:
  using Write = std::function<void(const Settings&)>;
  explicit SettingsSaver(Write write) : write_(std::move(write)) {}

  // The number of the next copy; take it under the lock that guards the settings, so that the
  // numbers follow the order of the changes.
  [[nodiscard]] std::uint64_t next_number() { return ++numbered_; }

  void save(std::uint64_t number, Settings settings);

 private:
  struct Queue {
    std::uint64_t newest = 0;  // the highest number handed in
    std::optional<Settings> waiting;
    bool writing = false;
  };
  Write write_;
  std::atomic<std::uint64_t> numbered_{0};
  Guarded<Queue> queue_;
};

// Applies `change` to the engine's settings under the state lock, saves the result to
// `settings.json` outside it, sets the download speed limit from the result and wakes the
// window. Gives the settings as changed. A failed write only logs; the change stays in effect.
Settings change_settings(Engine& engine, const std::function<void(Settings&)>& change);

// The same for the window's frame, which touches no disk: the change is in effect at once (the
// next snapshot shows it), and `settings.json` is written by a task on the engine's runner.
Settings change_settings_off_frame(const std::shared_ptr<Engine>& engine, const std::function<void(Settings&)>& change);

}  // namespace vantor
