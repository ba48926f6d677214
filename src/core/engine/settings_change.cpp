/*
 * Applies a settings change to the engine's copy under the state lock and numbers it inside that
 * same lock. The file write and the new speed limit follow outside the lock. change_settings
 * writes on the calling thread, while change_settings_off_frame hands the write to a task on the
 * runner and returns at once.
 */
#include "core/engine/settings_change.h"

#include <cstdint>
#include <utility>

#include "core/engine/engine.h"

namespace vantor {

namespace {

struct NumberedSettings {
  std::uint64_t number = 0;
  Settings settings;
};

NumberedSettings apply_change(Engine& engine, const std::function<void(Settings&)>& change) {
  NumberedSettings out;
  out.settings = engine.state.with([&](EngineState& s) {
    change(s.settings);
    // Taking the number inside the lock that applies the change makes numbers follow the order of
    // changes, which lets the saver drop a copy older than one already written.
    out.number = engine.settings_saver.next_number();
    return s.settings;
  });
  return out;
}

void take_effect(Engine& engine, const Settings& changed) {
  // The limiter takes the new rate before and regardless of the write's outcome.
  engine.speed_limit.set_rate(SpeedLimiter::rate_from_kbps(changed.speed_limit_kbps));
  engine.wake();
}

}  // namespace

Settings change_settings(Engine& engine, const std::function<void(Settings&)>& change) {
  NumberedSettings changed = apply_change(engine, change);
  engine.settings_saver.save(changed.number, changed.settings);
  take_effect(engine, changed.settings);
  return std::move(changed.settings);
}

Settings change_settings_off_frame(const std::shared_ptr<Engine>& engine,
                                   const std::function<void(Settings&)>& change) {
  NumberedSettings changed = apply_change(*engine, change);
  // The saver's numbers keep the file at the newest copy whichever task writes first.
  engine->tasks->start([engine, number = changed.number, copy = changed.settings]() mutable {
    engine->settings_saver.save(number, std::move(copy));
  });
  take_effect(*engine, changed.settings);
  return std::move(changed.settings);
}

}  // namespace vantor
