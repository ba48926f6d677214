#include "core/engine/settings_change.h"

#include <exception>
#include <string>
#include <utility>

#include "base/log.h"
#include "core/engine/engine.h"

namespace vantor {

void SettingsSaver::save(std::uint64_t number, Settings settings) {
  {
    auto queue = queue_.lock();
    if (number <= queue->newest) return;
    queue->newest = number;
    queue->waiting = std::move(settings);
    if (queue->writing) return;
    queue->writing = true;
  }
  for (;;) {
    std::optional<Settings> next = queue_.with([](Queue& q) {
      std::optional<Settings> taken = std::exchange(q.waiting, std::nullopt);
      if (!taken) q.writing = false;
      return taken;
    });
    if (!next) return;
    try {
      write_(*next);
    } catch (const std::exception& e) {
      // The next change writes the file again; `writing` must not stay set.
      log_error(std::string("couldn't save settings: ") + e.what());
    }
  }
}

namespace {

struct NumberedSettings {
  std::uint64_t number = 0;
  Settings settings;
};

NumberedSettings apply_change(Engine& engine, const std::function<void(Settings&)>& change) {
  NumberedSettings out;
  out.settings = engine.state.with([&](EngineState& s) {
    change(s.settings);
    out.number = engine.settings_saver.next_number();
    return s.settings;
  });
  return out;
}

void take_effect(Engine& engine, const Settings& changed) {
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
