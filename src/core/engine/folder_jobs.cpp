#include "core/engine/folder_jobs.h"

#include <atomic>
#include <optional>
#include <string_view>
#include <variant>

#include "base/log.h"
#include "core/engine/engine.h"
#include "core/engine/settings_change.h"
#include "core/engine/startup.h"
#include "core/files/install_state.h"
#include "core/install/install_folder.h"
#include "core/install/move.h"
#include "core/launcher/settings.h"

namespace vantor {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kWaitForDownload = "Wait for the download to finish, or cancel it first.";
constexpr std::string_view kCloseGameFirst = "Close the game and wait for downloads to finish first.";

enum class JobFlag {
  Check,         // refuse while a job runs
  HeldByCaller,  // the caller holds the flag itself (the folder move)
};

std::expected<void, std::string> point_at_folder(Engine& engine, const fs::path& folder, JobFlag flag) {
  if (flag == JobFlag::Check && engine.job_running.load()) return std::unexpected(std::string(kWaitForDownload));
  if (auto valid = validate_install_folder(folder); !valid) return valid;
  if (auto own = check_install_folder_private(folder); !own) return own;
  const InstallState install = load_install_state(folder);

  change_settings(engine, [&](Settings& s) { s.install_dir = folder; });

  const std::optional<std::uint64_t> free =
      engine.env.platform.free_space ? engine.env.platform.free_space(folder) : std::nullopt;
  const std::optional<fs::path> mount =
      engine.env.platform.mount_point ? engine.env.platform.mount_point(folder) : std::nullopt;
  engine.state.with([&](EngineState& s) {
    s.install_dir = folder;
    apply_install_state(s, install);
    s.free_space = free;
    s.free_space_place = mount ? mount->string() : std::string();
    s.space_shortage.reset();
    if (std::holds_alternative<eac_state::Blocked>(s.eac)) s.eac = eac_state::None{};
  });
  engine.wake();
  log_info("install folder: " + folder.string());
  return {};
}

// Lowers a flag that this code raised, however it leaves.
class RaisedFlag {
 public:
  explicit RaisedFlag(std::atomic<bool>& flag) : flag_(flag) {}
  ~RaisedFlag() { flag_.store(false); }
  RaisedFlag(const RaisedFlag&) = delete;
  RaisedFlag& operator=(const RaisedFlag&) = delete;

 private:
  std::atomic<bool>& flag_;
};

}  // namespace

std::expected<void, std::string> set_install_folder(Engine& engine, const fs::path& folder) {
  return point_at_folder(engine, folder, JobFlag::Check);
}

std::expected<void, std::string> change_install_folder(Engine& engine, const fs::path& folder) {
  // An install started during the move would download into a folder being taken apart.
  if (engine.job_running.exchange(true)) return std::unexpected(std::string(kCloseGameFirst));
  const RaisedFlag job(engine.job_running);
  engine.job.with([](JobProgress& progress) { progress = JobProgress{}; });
  if (engine.game_running.load()) return std::unexpected(std::string(kCloseGameFirst));
  if (auto valid = validate_install_folder(folder); !valid) return valid;
  if (auto own = check_install_folder_private(folder); !own) return own;

  const fs::path current = engine.state.with([](EngineState& s) { return s.install_dir; });
  auto moved = move_install_files(FolderMove{.current = current,
                                             .target = folder,
                                             .free_space = engine.env.platform.free_space,
                                             .headroom = engine.env.platform.headroom});
  if (!moved) return std::unexpected(moved.error());
  return point_at_folder(engine, folder, JobFlag::HeldByCaller);
}

std::expected<std::string, std::string> clear_cache(const std::shared_ptr<Engine>& engine) {
  if (engine->job_running.load()) return std::unexpected(std::string(kWaitForDownload));
  const fs::path folder = engine->state.with([](EngineState& s) { return s.install_dir; });
  const std::uint64_t freed = clear_cache_files(engine->env.dirs, folder);
  engine->session.with([](SessionState& s) { s.document_cache.reset(); });
  log_info("cache cleared (" + std::to_string(freed) + " bytes)");
  engine->tasks->start([engine] { (void)fetch_launcher_document(*engine); });
  return cache_cleared_text(freed);
}

}  // namespace vantor
