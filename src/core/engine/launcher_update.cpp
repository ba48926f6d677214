/*
 * Runs the launcher's self-update as an engine job and the start-up's clean-up of what an update
 * left. An `UpdateClaim` on `update_running` lets only one of these run at a time.
 * `update_launcher` judges the document's offer and defers to a running install or verify job
 * through `update_after_job`. Otherwise it downloads and swaps the program, publishing each stage
 * through `EngineState::update` followed by a wake. Failures split the same way in both reporting
 * paths: a required version becomes `Refused`, an optional one `Failed`.
 */
#include "core/engine/launcher_update.h"

#include <tuple>

#include "base/log.h"
#include "core/engine/engine.h"
#include "platform/system.h"

namespace vantor {

namespace {

// Clears the update job's flag when the job ends, however it ends.
class UpdateClaim {
 public:
  // `owned_` is true only when the exchange found the flag false, so this claim set it. A second
  // claim made while the first lives owns nothing, and its destructor leaves the first claim's
  // flag alone.
  explicit UpdateClaim(std::atomic<bool>& flag) : flag_(flag), owned_(!flag.exchange(true)) {}
  ~UpdateClaim() {
    if (owned_) flag_.store(false);
  }
  UpdateClaim(const UpdateClaim&) = delete;
  UpdateClaim& operator=(const UpdateClaim&) = delete;
  [[nodiscard]] bool owned() const { return owned_; }

 private:
  std::atomic<bool>& flag_;
  bool owned_;
};

void set_update(Engine& engine, LauncherUpdate update) {
  engine.state.with([&](EngineState& s) { s.update = std::move(update); });
  engine.wake();
}

}  // namespace

UpdateProgress update_progress_callback(std::shared_ptr<Engine> engine, std::string version) {
  // Engine and version are captured by value, so the callback outlives the caller. Every call
  // republishes the whole `Required` state with the new percent.
  return [engine = std::move(engine), version = std::move(version)](std::uint64_t done, std::uint64_t size) {
    set_update(*engine, launcher_update::Required{.version = version, .percent = update_percent(done, size)});
  };
}

bool update_launcher(const std::shared_ptr<Engine>& engine) {
  Engine& e = *engine;
  // Two swaps at once could leave no program file at all.
  const UpdateClaim claim(e.update_running);
  if (!claim.owned()) {
    log_info("launcher update: another update is already running; this one does nothing");
    return false;
  }

  // The three offer fields are copied under the state lock, so the offer check runs without
  // holding it.
  auto [latest, minimum, downloads] = e.state.with([](EngineState& s) {
    return std::tuple{s.document->latest, s.document->minimum, s.document->downloads};
  });
  const OfferCheck check =
      check_update_offer(latest, minimum, downloads, e.env.version, e.env.platform.os, e.env.agent.loopback_http());
  // With no offer the state is left as it was.
  if (std::holds_alternative<NoOffer>(check)) return false;
  if (const auto* refused = std::get_if<RefusedOffer>(&check)) {
    set_update(e, launcher_update::Refused{.text = refused->text});
    return false;
  }
  const UpdateOffer& offer = std::get<UpdateOffer>(check);

  // The claim still clears `update_running` on this return. The deferred update is started later
  // by the install job through `update_after_job`.
  if (e.job_running.load()) {
    // The install job applies a required update when it ends, and an optional one that was
    // asked for meanwhile (only the player's press reaches here with an optional offer).
    e.update_after_job.store(true);
    e.state.with([](EngineState& s) { s.note = kUpdateAfterDownloadNote; });
    e.wake();
    return false;
  }

  log_info("launcher update " + e.env.version + " \u2192 " + offer.version + " (" +
           (offer.required ? "required" : "offered") + ")");
  // The previous screen is kept so that a failed optional update can return the player to it. The
  // note is cleared and the progress starts at 0 in the same locked step.
  const Screen previous = e.state.with([&](EngineState& s) {
    const Screen was = s.screen;
    s.note.clear();  // the wait it told of is over
    s.update = launcher_update::Required{.version = offer.version, .percent = 0};
    s.screen = Screen::SelfUpdate;
    return was;
  });
  e.wake();

  auto downloaded = download_launcher_update(e.env.agent, offer, e.env.platform.os, signing_trust(e.env),
                                             e.env.dirs.temp_dir(), update_progress_callback(engine, offer.version));
  // The swap runs only after a successful download. A download error is carried in the swap's
  // error type, so one message below covers both failures.
  const auto swapped = downloaded
                           ? swap_launcher_program(*downloaded, e.env.exe_path, offer, e.env.dirs.update_record_file())
                           : std::expected<void, std::string>(std::unexpected(downloaded.error()));
  if (swapped) {
    set_update(e, launcher_update::Installed{});
    return true;
  }

  const std::string message =
      "The launcher update to " + offer.version + " was refused: " + swapped.error() + ". Nothing was changed.";
  e.state.with([&](EngineState& s) {
    // A failed required update stays on the update screen as `Refused`, with the advice to
    // download again. An optional one becomes `Failed` and restores the earlier screen.
    if (offer.required) {
      s.update = launcher_update::Refused{.text = message + " Download the launcher again from the website."};
    } else {
      s.update = launcher_update::Failed{.text = message};
      s.screen = previous;
    }
  });
  e.wake();
  return false;
}

SettledUpdate settle_launcher_update(Engine& engine) {
  // While an update holds the flag, the clean-up returns a default `SettledUpdate` and removes
  // nothing.
  const UpdateClaim claim(engine.update_running);
  if (!claim.owned()) return {};
  return remove_update_leftovers(engine.env.exe_path, platform::own_executable_path(),
                                 engine.env.dirs.update_record_file(), engine.env.dirs.temp_dir());
}

void report_update_not_started(Engine& engine, const std::string& version, bool required) {
  const std::string text = update_not_started_text(version, engine.env.version);
  engine.state.with([&](EngineState& s) {
    if (required) {
      s.update = launcher_update::Refused{.text = text + " Download the launcher again from the website."};
    } else {
      s.update = launcher_update::Failed{.text = text};
    }
  });
  engine.wake();
}

}  // namespace vantor
