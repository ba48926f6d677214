#include "core/engine/look_again.h"

#include <optional>
#include <utility>

#include "base/crash.h"
#include "core/engine/engine.h"
#include "core/engine/install_jobs.h"
#include "core/engine/session.h"
#include "core/tournaments/local_time.h"

namespace vantor {

void look_again_job(const std::shared_ptr<Engine>& engine, LookAgain how) {
  if (engine->job_running.load()) {
    if (how == LookAgain::WithService) retry_connection(engine);
    return;
  }
  // What the page says before the look: the look that finds it again says so.
  const auto before =
      engine->state.with([](EngineState& s) -> std::optional<std::pair<GameFolderFinding, OpenFinding>> {
        if (s.look.running) return std::nullopt;
        s.look.running = true;
        return std::pair{s.game_folder, s.open_to_others};
      });
  if (!before) return;
  engine->wake();

  // A bug on the way must not leave the look running: the page would offer no look again.
  run_thread_body([&] {
    if (how == LookAgain::Folder) {
      refresh_install_status(engine);
    } else {
      retry_task(engine);
    }
  });

  const std::int64_t at = engine->clock.unix_seconds();
  const std::int64_t offset = local_utc_offset(at);
  engine->state.with([&](EngineState& s) {
    s.look = PlayerLook{.ended_at = at,
                        .utc_offset = offset,
                        .same = s.game_folder == before->first && s.open_to_others == before->second,
                        .folder = s.game_folder,
                        .open = s.open_to_others};
  });
  engine->wake();
}

}  // namespace vantor
