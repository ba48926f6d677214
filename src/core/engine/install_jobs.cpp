#include "core/engine/install_jobs.h"

#include "core/engine/engine.h"
#include "core/install_state.h"

namespace vantor {

void refresh_install_status(const std::shared_ptr<Engine>& engine) {
  if (engine->job_running.load()) return;
  const std::filesystem::path folder = engine->state.with([](EngineState& s) {
    s.busy = true;
    return s.install_dir;
  });
  engine->wake();

  const InstallState install = load_install_state(folder);
  engine->state.with([&](EngineState& s) { apply_install_state(s, install); });
  engine->wake();

  // Until the file list is read here, the screen follows the install state alone.
  engine->state.with([&](EngineState& s) {
    s.busy = false;
    // A signed-out player keeps the sign-in screen.
    if (!s.account && s.screen == Screen::sign_in) return;
    if (s.installed) {
      s.screen = Screen::ready;
    } else {
      s.screen = s.installed_version.empty() ? Screen::install : Screen::update;
    }
  });
  engine->wake();
}

}  // namespace vantor
