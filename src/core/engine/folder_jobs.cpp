#include "core/engine/folder_jobs.h"

#include <atomic>
#include <optional>
#include <string_view>
#include <variant>

#include "base/log.h"
#include "core/engine/engine.h"
#include "core/engine/install_jobs.h"
#include "core/engine/settings_change.h"
#include "core/engine/startup.h"
#include "core/files/install_state.h"
#include "core/install/cache_clear.h"
#include "core/install/install_folder.h"
#include "core/install/known_game_folder.h"
#include "core/install/move.h"
#include "core/launcher/removal.h"
#include "core/launcher/settings.h"
#include "platform/files.h"

namespace vantor {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kWaitForDownload = "Wait for the download to finish, or cancel it first.";
constexpr std::string_view kCloseGameFirst = "Close the game and wait for downloads to finish first.";
// A stopped move whose record has gone meanwhile: nothing is left to settle.
constexpr std::string_view kMoveStoppedText = "The move was stopped.";

enum class JobFlag {
  Check,         // refuse while a job runs
  HeldByCaller,  // the caller holds the flag itself (the folder move)
};

// The launcher remembers the folder it points at while that folder holds the game, and nothing
// once it points at one that doesn't.
void remember_pointed_folder(Engine& engine, const fs::path& folder, const InstallState& install) {
  if (records_game(install)) {
    remember_game_in(engine, folder, install);
  } else {
    forget_game_folder(engine.env.dirs.game_folder_file());
  }
}

// The folder the player chose is made at once, as an install would make it: a later start that
// finds nothing at a name the player chose knows that something took it away (a drive that isn't
// connected), and never takes that for a game not installed yet. Only that folder is made, in a
// folder that is there, as the folder dialog's choice always is: a typed path whose folders above
// are missing may name a drive that isn't connected. The default folder's are made, as an install
// makes them.
std::expected<void, std::string> make_chosen_folder(Engine& engine, const fs::path& folder) {
  if (find_unknown_game_folder(folder) != GameFolderFinding::Missing) return {};
  if (const std::optional<fs::path> above = missing_folder_above(folder);
      above && !is_default_install_folder(folder, engine.env.default_install_dir)) {
    return std::unexpected(above->string() + " isn't there, so the launcher won't make " + folder.string() +
                           ". Pick a folder inside one that is there.");
  }
  auto made = platform::make_held_folder(folder, platform::FolderAccess::OthersRead);
  if (made) return {};
  const platform::FolderRefusal& refusal = made.error();
  if (refusal.reason == platform::FolderRefusal::Reason::Unusable) {
    if (refusal.error == platform::drive_leaves_open_error()) {
      return std::unexpected(drive_left_open_text(folder, GameThere::NotYet));
    }
    return std::unexpected("The install folder can't be created (" + refusal.error.message() + ").");
  }
  return std::unexpected(folder_refusal_text(refusal, FolderUse::Game));
}

std::expected<void, std::string> point_at_folder(Engine& engine, const fs::path& folder, JobFlag flag) {
  if (flag == JobFlag::Check && engine.job_running.load()) return std::unexpected(std::string(kWaitForDownload));
  if (auto valid = validate_install_folder(folder); !valid) return valid;
  if (auto own = check_install_folder_private(folder); !own) return own;
  if (flag == JobFlag::Check) {
    if (auto made = make_chosen_folder(engine, folder); !made) return made;
  }
  const InstallState install = load_install_state(folder);

  change_settings(engine, [&](Settings& s) { s.install_dir = folder; });

  const std::optional<std::uint64_t> free =
      engine.env.platform.free_space ? engine.env.platform.free_space(folder) : std::nullopt;
  const std::optional<fs::path> mount =
      engine.env.platform.mount_point ? engine.env.platform.mount_point(folder) : std::nullopt;
  // A drive that isn't connected at a later start then doesn't pass for a game not installed.
  remember_pointed_folder(engine, folder, install);
  engine.state.with([&](EngineState& s) {
    s.install_dir = folder;
    apply_install_state(s, install);
    s.free_space = free;
    s.free_space_place = mount ? mount->string() : std::string();
    s.space_shortage.reset();
    s.folder_note.clear();
    s.game_folder = GameFolderFinding::NotKnown;
    s.game_folder_remembered = false;
    s.game_folder_empty = false;
    // The player's CHANGE: an empty folder there is his choice. A move's folder holds the game.
    s.chosen_folder = flag == JobFlag::Check ? folder : fs::path();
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

enum class MoveKind {
  Asked,     // the player's move
  CutShort,  // the start settles a move that was cut short
};

// Shows that a move runs and where it takes the game (the PLAY page and the close question name
// it), however the move ends.
class ShownMove {
 public:
  ShownMove(Engine& engine, const fs::path& to, MoveKind kind) : engine_(engine) {
    set(true, to, kind == MoveKind::CutShort);
  }
  ~ShownMove() { set(false, {}, false); }
  ShownMove(const ShownMove&) = delete;
  ShownMove& operator=(const ShownMove&) = delete;

 private:
  void set(bool moving, const fs::path& to, bool cut_short) {
    engine_.state.with([&](EngineState& s) {
      s.moving = moving;
      s.moving_to = to;
      s.move_cut_short = cut_short;
    });
    engine_.wake();
  }
  Engine& engine_;
};

// Points the launcher at the folder that holds the game after a move was settled (cut short, or
// given up by the player) and tells the player which; the caller holds the job flag. The record
// goes only once the saved settings name that folder, so that a cut before then settles again at
// the next start. A move that waits for a folder keeps its record, and the launcher is pointed
// only at a folder that holds the whole game: while part of it is in a folder that can't be used,
// nothing fetches it again (`EngineState::move_wait`).
std::optional<SettledMove> point_at_settled(Engine& engine, std::optional<SettledMove> settled) {
  const fs::path record = engine.env.dirs.move_record_file();
  if (!settled) {
    engine.state.with([](EngineState& s) {
      s.move_wait.reset();
      s.move_wait_while_playing.reset();
    });
    return std::nullopt;
  }
  const bool waits = settled->outcome == SettledMove::Outcome::Waiting;
  std::optional<MoveWait> wait;
  if (waits) {
    wait = MoveWait{.folder = settled->waits_for,
                    .why = settled->why,
                    .text = settled->text,
                    .game_if_given_up = settled->game_if_given_up,
                    .cleared_if_back = settled->cleared_if_back};
  }
  const bool plays_meanwhile = !settled->game.empty();
  const fs::path& folder = settled->game;
  if (!folder.empty()) {
    if (auto pointed = point_at_folder(engine, folder, JobFlag::HeldByCaller); !pointed) {
      log_warn("the launcher couldn't point at " + folder.string() + ": " + pointed.error());
    } else if (!waits && load_settings(engine.env.dirs.config).install_dir == folder) {
      forget_move_record(record);
    }
  }
  // The settle has logged its sentence.
  engine.state.with([&](EngineState& s) {
    s.folder_note = settled->text;
    s.move_wait = plays_meanwhile ? std::nullopt : wait;
    s.move_wait_while_playing = plays_meanwhile ? wait : std::nullopt;
  });
  engine.wake();
  return settled;
}

// Settles a move that its record says was cut short (see `point_at_settled`); none when no move
// was under way.
std::optional<SettledMove> settle_cut_move(Engine& engine) {
  return point_at_settled(engine, settle_folder_move(engine.env.dirs.move_record_file()));
}

}  // namespace

std::expected<void, std::string> set_install_folder(Engine& engine, const fs::path& folder) {
  return point_at_folder(engine, folder, JobFlag::Check);
}

namespace {

std::expected<void, std::string> move_game(Engine& engine, const fs::path& folder, const FolderMoveHooks& hooks) {
  // An install started during the move would download into a folder being taken apart.
  if (engine.job_running.exchange(true)) return std::unexpected(std::string(kCloseGameFirst));
  const RaisedFlag job(engine.job_running);
  engine.job.with([](JobProgress& progress) { progress = JobProgress{}; });
  if (engine.game_running.load()) return std::unexpected(std::string(kCloseGameFirst));
  if (auto valid = validate_install_folder(folder); !valid) return valid;
  // An empty folder of the player's that others may write in (the folder chooser made it under a
  // default access list) is closed to them, as INSTALL closes its folder, and the move goes on.
  (void)close_empty_folder_to_others(folder);
  if (auto own = check_install_folder_private(folder); !own) return own;
  // A closing window has raised the flag for good; the move then stops before its first file.
  if (!engine.closing.load()) engine.cancel.store(false);

  const ShownMove shown(engine, folder, MoveKind::Asked);
  // Only one move is ever recorded: one cut short earlier is settled first. One that waits for
  // a folder while the game is whole where the launcher points is given up: the player moves on,
  // and what it left in the folder it waits for is cleared once that is back.
  if (auto earlier = settle_cut_move(engine); earlier && earlier->outcome == SettledMove::Outcome::Waiting) {
    if (earlier->game.empty()) return std::unexpected(earlier->text);
    log_warn("the earlier move to " + earlier->record.to.string() + " is given up for the move to " + folder.string());
    (void)give_up_waited_folder(engine.env.dirs.move_record_file());
    forget_move_record(engine.env.dirs.move_record_file());
    engine.state.with([](EngineState& s) { s.move_wait_while_playing.reset(); });
  }
  const fs::path current = engine.state.with([](EngineState& s) { return s.install_dir; });
  auto moved = move_install_files(FolderMove{.current = current,
                                             .target = folder,
                                             .record = engine.env.dirs.move_record_file(),
                                             .free_space = engine.env.platform.free_space,
                                             .headroom = engine.env.platform.headroom,
                                             .stop = &engine.cancel,
                                             .hooks = hooks});
  if (!moved) return std::unexpected(moved.error());
  if (moved->result == FolderMoveResult::Stopped || moved->result == FolderMoveResult::LeftBehind) {
    // The process ends within moments: the next start settles the move from its record.
    if (moved->result == FolderMoveResult::Stopped && engine.closing.load()) {
      return std::unexpected("The launcher closed during the move.");
    }
    auto settled = settle_cut_move(engine);
    if (settled && !settled->game.empty() && settled->game == settled->record.to) return {};
    return std::unexpected(settled ? settled->text : std::string(kMoveStoppedText));
  }
  auto pointed = point_at_folder(engine, folder, JobFlag::HeldByCaller);
  if (pointed && moved->result == FolderMoveResult::Moved &&
      load_settings(engine.env.dirs.config).install_dir == folder) {
    forget_move_record(engine.env.dirs.move_record_file());
  }
  if (pointed && !moved->text.empty()) {
    // The move's outcome on the PLAY page, with what it left in the old folder that isn't the game's.
    log_info(moved->text);
    engine.state.with([&](EngineState& s) { s.folder_note = moved->text; });
    engine.wake();
  }
  return pointed;
}

}  // namespace

std::expected<void, std::string> change_install_folder(Engine& engine, const fs::path& folder,
                                                       const FolderMoveHooks& hooks) {
  auto moved = move_game(engine, folder, hooks);
  // Every refusal is in the log, as the player read it.
  if (!moved) log_info("the move to " + folder.string() + " didn't happen: " + moved.error());
  return moved;
}

void settle_interrupted_move(Engine& engine) {
  // A job of this launcher runs: a move under way keeps its record.
  if (engine.job_running.exchange(true)) return;
  const RaisedFlag job(engine.job_running);
  if (const std::optional<MoveRecord> record = load_move_record(engine.env.dirs.move_record_file())) {
    const ShownMove shown(engine, record->to, MoveKind::CutShort);
    (void)settle_cut_move(engine);
  }
  clear_move_leftovers(engine.env.dirs.move_record_file(),
                       engine.state.with([](EngineState& s) { return s.install_dir; }));
}

void remove_dead_mark_writes(Engine& engine) {
  const fs::path folder = engine.state.with([](EngineState& s) { return s.install_dir; });
  const std::size_t removed =
      remove_dead_writes_in(launcher_folder(folder), {std::string(kGameMarkName), std::string(kMoveMarkName)});
  if (removed > 0) {
    log_info("removed " + std::to_string(removed) + " temporary file(s) that a launcher which ended in the middle of " +
             "marking " + folder.string() + " left there");
  }
}

void give_up_waited_folder_job(const std::shared_ptr<Engine>& engine) {
  if (engine->job_running.exchange(true)) return;
  {
    const RaisedFlag job(engine->job_running);
    if (engine->game_running.load()) return;
    (void)point_at_settled(*engine, vantor::give_up_waited_folder(engine->env.dirs.move_record_file()));
  }
  // The install, update or repair screen of the folder the launcher points at now: REPAIR fetches
  // only what is missing there.
  if (engine->state.with([](EngineState& s) { return s.account.has_value(); })) refresh_install_status(engine);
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
