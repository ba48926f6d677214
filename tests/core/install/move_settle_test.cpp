#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/files/install_state.h"
#include "core/install/install.h"
#include "core/install/install_folder.h"
#include "core/install/move.h"
#include "core/install/move_table.h"
#include "core/install/move_texts.h"
#include "support/installed_game.h"
#include "support/log_mark.h"
#include "support/read_only_folder.h"
#include "support/temp_dir.h"

namespace vantor {
namespace move_settle_test {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;
using C = FolderClass;
using Phase = MoveRecord::Phase;
using Outcome = SettledMove::Outcome;

// Six files in three folders; in the order the move takes them: data/a.pak, data/b.pak,
// data/sub/c.pak, data/sub/d.pak, game.bin, readme.txt.
const test::GameFiles kGame = {{"game.bin", "the game"},     {"data/a.pak", "aaaa"},  {"data/b.pak", "bb"},
                               {"data/sub/c.pak", "cccccc"}, {"data/sub/d.pak", "d"}, {"readme.txt", "read me"}};

enum class Carry { Renames, Copies };  // one file system, or another (every rename fails)

// How a folder that isn't the move's stands at its name.
enum class Stand {
  InItsPlace,  // another folder (or a link, a file) at the name, the move's folder kept aside
  Refilled,    // the player emptied the move's folder, its records too, and put files of his own in it
};

std::string name_of(Phase phase) {
  return phase == Phase::Starting ? "starting" : phase == Phase::Moving ? "moving" : "moved";
}

// Every file and link below `root` (what it holds, and when it was written), so that a test sees
// whatever changed; the move's marks aside where `with_marks` is false (forgetting a record takes
// them away).
using Snapshot = std::map<fs::path, std::string>;
Snapshot snapshot(const fs::path& root, bool with_marks = true) {
  Snapshot out;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(root, ec))) return out;
  if (fs::is_symlink(fs::symlink_status(root, ec))) {
    out[root] = "-> " + fs::read_symlink(root).string();
    return out;
  }
  if (!fs::is_directory(fs::symlink_status(root, ec))) {
    out[root] = read_file(root);
    return out;
  }
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path& path = it->path();
    if (!with_marks && path.filename() == "move-mark") continue;
    const auto status = fs::symlink_status(path, ec);
    if (fs::is_symlink(status)) {
      out[path] = "-> " + fs::read_symlink(path).string();
    } else if (fs::is_regular_file(status)) {
      out[path] = read_file(path) + " @" + std::to_string(fs::last_write_time(path).time_since_epoch().count());
    } else {
      out[path] = "folder";
    }
  }
  return out;
}

// Where the worlds are built: a file system in memory where there is one, since the move syncs
// its folders' file system at every step, which on a disk costs far more than the test's work.
fs::path scratch_base() {
  std::error_code ec;
  if (fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0) return "/dev/shm";
  return fs::temp_directory_path();
}

// A move of `kGame` from `old-drive/Vantor` to `new-drive/Vantor` cut short in a phase, with each
// folder then made what a start may find.
class World {
 public:
  World(Phase phase, Carry carry) : phase_(phase) {
    game_ = test::write_installed_game(from_, kGame);
    backdate_game();
    cut(phase, carry);
  }

  [[nodiscard]] const fs::path& from() const { return from_; }
  [[nodiscard]] const fs::path& to() const { return to_; }
  [[nodiscard]] const fs::path& record() const { return record_; }
  [[nodiscard]] const fs::path& root() const { return temp_.path(); }
  [[nodiscard]] const fs::path& folder(MoveSide side) const { return side == MoveSide::From ? from_ : to_; }
  [[nodiscard]] const InstallState& game() const { return game_; }
  [[nodiscard]] MoveRecord move_record() const { return *load_move_record(record_); }
  [[nodiscard]] const std::vector<std::pair<fs::path, std::string>>& players() const { return players_; }
  [[nodiscard]] bool can_be_restored() const { return !restore_.empty(); }

  // Makes the folder at `side`'s name stand as `c` (Proven: as the move left it).
  void make(MoveSide side, C c, Stand stand) {
    const fs::path folder = this->folder(side);
    const fs::path drive = folder.parent_path();
    const fs::path away = folder.string() + ".away";
    MoveRecord record = move_record();
    switch (c) {
      case C::Proven:
        player_file_at_a_game_name(side);
        break;
      case C::ProvenBare:
        fs::remove(install_state_path(folder));
        break;
      case C::Unproven:
      case C::UnprovenBare:
        (side == MoveSide::From ? record.from_mark : record.to_mark).clear();
        (side == MoveSide::From ? record.from_identity : record.to_identity).reset();
        save(record);
        if (c == C::UnprovenBare) fs::remove(install_state_path(folder));
        if (side == MoveSide::To && fs::exists(to_ / "data/a.pak") && !fs::exists(from_ / "data/a.pak")) {
          // The player's own file in place of one the move took, of the same size: only its time
          // tells it from the game's.
          fs::remove(to_ / "data/a.pak");
          player(to_ / "data/a.pak", "mine");
        }
        break;
      case C::Missing:
        fs::rename(folder, away);
        restore_.emplace_back([=] { fs::rename(away, folder); });
        break;
      case C::Unreachable:
        fs::rename(drive, drive.string() + ".out");
        restore_.emplace_back([=] { fs::rename(drive.string() + ".out", drive); });
        break;
      case C::Refused:
        fs::permissions(folder, fs::perms::all);
        restore_.emplace_back([=] { fs::permissions(folder, static_cast<fs::perms>(0755)); });
        break;
      case C::Different:
        if (stand == Stand::Refilled) {
          // The same folder, so the same numbers: only the missing mark tells.
          for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
          player(folder / "readme.txt", "my own readme");
          player(folder / "data" / "turns.dat", "my turns");
          break;
        }
        fs::rename(folder, away);
        player(folder / "game.bin", "the player's own");
        player(folder / "mine.txt", "mine");
        // The stand-in has the very numbers the record holds: only the mark tells them apart.
        (side == MoveSide::From ? record.from_identity : record.to_identity) = *platform::folder_identity(folder);
        save(record);
        restore_.emplace_back([=, this] {
          const fs::path aside = folder.string() + ".players";
          fs::rename(folder, aside);
          fs::rename(away, folder);
          for (auto& [file, content] : players_) {
            const auto rel = file.lexically_relative(folder);
            if (!rel.empty() && *rel.begin() != "..") file = aside / rel;
          }
        });
        break;
      case C::Link:
        fs::rename(folder, away);
        player(root() / "player" / "readme.txt", "my notes");
        player(root() / "player" / "data" / "a.pak", "my data");
        fs::create_directory_symlink(root() / "player", folder);
        restore_.emplace_back([=] {
          fs::remove(folder);
          fs::rename(away, folder);
        });
        break;
      case C::File:
        fs::rename(folder, away);
        player(folder, "a file of the player's");
        break;
      case C::GivenUp:
        (side == MoveSide::From ? record.from_given_up : record.to_given_up) = true;
        save(record);
        break;
      case C::Impossible:
        (side == MoveSide::From ? record.from : record.to) = "/";
        save(record);
        break;
    }
  }

  void restore() {
    for (const auto& bring_back : restore_) bring_back();
    restore_.clear();
  }

  // How many of the player's files stand at a game's name in `folder`.
  [[nodiscard]] std::size_t players_files_in(const fs::path& folder) const {
    std::size_t count = 0;
    for (const auto& [path, content] : kGame) {
      for (const auto& [file, written] : players_) count += file == folder / path ? 1 : 0;
    }
    return count;
  }

  // The player's files, as they were written.
  void expect_players_files_untouched() const {
    for (const auto& [file, content] : players_) EXPECT_EQ(read_file(file), content) << file;
  }

  // The game is in `folder` as its own record holds it but for `missing` files, which the next
  // install run fetches (reading first those that stand at their listed sizes).
  static void expect_game_in(const fs::path& folder, std::size_t missing) {
    const InstallState state = load_install_state(folder);
    EXPECT_EQ(state.files.size(), kGame.size()) << folder;
    const InstallPlan plan = plan_install_work(folder, test::manifest_of(state), state);
    EXPECT_EQ(plan.fetch.size() + plan.check.size(), missing) << folder;
  }

  // Nothing of the move in `folder`: only the player's files, if any, are there.
  void expect_nothing_of_the_move_in(const fs::path& folder) const {
    std::set<fs::path> players;
    for (const auto& [file, content] : players_) players.insert(file);
    for (const auto& [path, what] : snapshot(folder)) {
      if (what != "folder" && !players.contains(path)) ADD_FAILURE() << "left: " << path;
    }
  }

 private:
  // The player's files are written now; the game's, days ago: a file at a game's name is the
  // move's only with the game's very time.
  void backdate_game() {
    const auto days_ago = fs::file_time_type::clock::now() - std::chrono::hours(240);
    int n = 0;
    for (const auto& [path, content] : kGame) {
      fs::last_write_time(from_ / path, days_ago + std::chrono::nanoseconds(++n * 1'234'567));
      game_.files[path].mtime = platform::look_at(from_ / path)->mtime;
    }
    ASSERT_TRUE(save_install_state(game_, from_).has_value());
  }

  struct Killed {};

  void cut(Phase phase, Carry carry) {
    FolderMoveHooks hooks;
    if (carry == Carry::Copies) {
      hooks.mover.rename = [](const fs::path&, const fs::path&) {
        return std::make_error_code(std::errc::cross_device_link);
      };
    }
    int seen = 0;
    hooks.step = [&](MoveStep step) {
      const bool at = (phase == Phase::Starting && step == MoveStep::Marked) ||
                      (phase == Phase::Moving && step == MoveStep::FileMoved && ++seen == 3) ||
                      (phase == Phase::Moved && step == MoveStep::OldFileCleared && ++seen == 3);
      if (at) throw Killed{};
    };
    const FolderMove move{.current = from_,
                          .target = to_,
                          .record = record_,
                          .free_space = [](const fs::path&) { return std::optional<std::uint64_t>(1 << 30); },
                          .headroom = 64,
                          .hooks = hooks};
    EXPECT_THROW((void)move_install_files(move), Killed);
    ASSERT_EQ(load_move_record(record_)->phase, phase);
  }

  // A file of the player's at a game's name in a folder the move holds, where the move would
  // act: in the new folder one it hasn't reached yet, in the old folder one it has cleared.
  void player_file_at_a_game_name(MoveSide side) {
    if (side == MoveSide::To && phase_ != Phase::Moved) player(to_ / "readme.txt", "my readme");
    if (side == MoveSide::From && phase_ == Phase::Moved) player(from_ / "data" / "a.pak", "my own pak");
  }

  void player(const fs::path& file, const std::string& content) {
    write_file(file, content);
    players_.emplace_back(file, content);
  }

  void save(const MoveRecord& record) const { ASSERT_TRUE(save_move_record(record, record_).has_value()); }

  Phase phase_;
  TempDir temp_{scratch_base()};
  fs::path from_ = temp_ / "old-drive" / "Vantor";
  fs::path to_ = temp_ / "new-drive" / "Vantor";
  fs::path record_ = temp_ / "data" / "move.json";
  InstallState game_;
  std::vector<std::pair<fs::path, std::string>> players_;
  std::vector<std::function<void()>> restore_;
};

bool held(C c) {
  return c == C::Proven || c == C::ProvenBare || c == C::Unproven || c == C::UnprovenBare;
}

bool proven(C c) {
  return c == C::Proven || c == C::ProvenBare;
}

bool unproven(C c) {
  return c == C::Unproven || c == C::UnprovenBare;
}

// A folder whose own record lists the game's files.
bool holds_game(C c) {
  return c == C::Proven || c == C::Unproven;
}

bool listed_as_leftover(const World& w, const fs::path& folder) {
  for (const MoveLeftover& leftover : load_move_leftovers(move_leftovers_file(w.record()))) {
    if (leftover.folder == folder) return true;
  }
  return false;
}

// The words a sentence uses for a folder of this class that isn't usable; `again`: the sentence
// named the folder just before, and calls it "it" (a long folder name is said once).
std::string found_words(C c, const fs::path& folder, bool again) {
  const std::string it = again ? "it" : folder.string();
  switch (c) {
    case C::Missing:
      return it + " isn't there now";
    case C::Unreachable:
      return it + " can't be reached now";
    case C::Refused:
      return "Other users of this computer can change what the folder " + folder.string() + " holds";
    case C::Different:
      return again ? "a different folder is there now" : "a different folder is at " + folder.string() + " now";
    case C::Link:
      return again ? "a link is there now" : "a link is at " + folder.string() + " now";
    default:
      break;
  }
  return "?";
}

std::size_t times_named(const std::string& text, const fs::path& folder) {
  std::size_t n = 0;
  for (auto at = text.find(folder.string()); at != std::string::npos; at = text.find(folder.string(), at + 1)) ++n;
  return n;
}

SettledMove::WaitReason reason_of(C c) {
  switch (c) {
    case C::Missing:
      return SettledMove::WaitReason::Missing;
    case C::Refused:
      return SettledMove::WaitReason::Refused;
    case C::Different:
      return SettledMove::WaitReason::Different;
    case C::Link:
      return SettledMove::WaitReason::Link;
    default:
      break;
  }
  return SettledMove::WaitReason::Unreachable;
}

// What a settle must do, stated from the rules in words rather than read from the table, so that a
// wrong cell of the table is a difference here. The classes by what they say of a folder:
bool away(C c) {  // not usable now, but may come back as it was
  return c == C::Missing || c == C::Unreachable || c == C::Refused || c == C::Different || c == C::Link;
}
bool drive_out(C c) {  // its drive may merely be out, or it isn't the player's to change: worth a wait
  return c == C::Unreachable || c == C::Refused;
}
bool likely_gone(C c) {  // not usable, and most likely gone for good where nothing depends on it
  return c == C::Missing || c == C::Different || c == C::Link;
}
bool gone_for_good(C c) {
  return c == C::File || c == C::GivenUp;
}
bool bare(C c) {
  return c == C::ProvenBare || c == C::UnprovenBare;
}

SettleCell expected_cell(Phase phase, C old_folder, C new_folder) {
  using A = SettleAction;
  using W = SettleWords;
  constexpr CellFolder kOld = CellFolder::Old;
  constexpr CellFolder kNew = CellFolder::New;
  // A record naming a folder that can never be the game's changes nothing.
  if (old_folder == C::Impossible || new_folder == C::Impossible) {
    return {.action = A::Drop, .words = W::NotAGameFolder};
  }
  if (phase == Phase::Starting) {
    // No file moved: only the move's own records go, and the game stays where it is. A new folder
    // that can't be reached now is remembered, to lose its records once it is back.
    return {
        .action = A::Abandon, .game = kOld, .remember = away(new_folder) ? kNew : CellFolder::None, .words = W::Undone};
  }
  if (phase == Phase::Moving) {
    // Before the commit the game counts as in the old folder.
    if (away(old_folder)) return {.action = A::Wait, .waits = kOld, .words = W::WaitsForOld};
    if (bare(old_folder)) return {.action = A::Drop, .words = W::NoGame};
    if (gone_for_good(old_folder)) {
      // What the move got into the new folder is all there is of the game.
      if (holds_game(new_folder)) return {.action = A::Adopt, .game = kNew, .words = W::Adopted};
      if (away(new_folder)) return {.action = A::Wait, .waits = kNew, .words = W::WaitsForNew};
      return {.action = A::Drop, .words = W::NeitherFolder};
    }
    // The old folder holds the game: the move is undone. A new folder that isn't usable keeps the
    // files the move renamed into it: the game waits for it unless the old folder is whole, and
    // playing from the old one is only while a drive may merely be out.
    if (drive_out(new_folder)) {
      return {.action = A::WaitPlayingOldIfWhole, .waits = kNew, .game = kOld, .words = W::WaitsForNew};
    }
    if (likely_gone(new_folder)) {
      return {.action = A::UndoIfWhole, .waits = kNew, .game = kOld, .remember = kNew, .words = W::Undone};
    }
    return {.action = A::Undo, .game = kOld, .words = W::Undone};
  }
  // After the commit the game counts as in the new folder.
  if (away(new_folder)) return {.action = A::Wait, .waits = kNew, .words = W::WaitsForNew};
  if (holds_game(new_folder)) {
    // What is left in the old folder goes; one that can't be reached is waited for while the game
    // plays, or, most likely gone, remembered.
    if (drive_out(old_folder)) return {.action = A::Wait, .waits = kOld, .game = kNew, .words = W::MovedOldWaits};
    return {.action = A::Finish,
            .game = kNew,
            .remember = likely_gone(old_folder) ? kOld : CellFolder::None,
            .words = W::Moved};
  }
  // The new folder holds no game (no record of it, or gone): only a whole old folder can be played.
  if (holds_game(old_folder)) return {.action = A::Undo, .game = kOld, .words = W::Undone};
  if (away(old_folder)) return {.action = A::Wait, .waits = kOld, .words = W::WaitsForOld};
  return {.action = A::Drop, .words = W::NeitherFolder};
}

// Every cell of the table, against the rules.
TEST(SettleRules, EveryCellOfTheTableIsAsItsRulesSay) {
  int cells = 0;
  for (const Phase phase : kMovePhases) {
    for (const C old_folder : kFolderClasses) {
      for (const C new_folder : kFolderClasses) {
        SCOPED_TRACE(name_of(phase) + "_old_" + std::string(folder_class_name(old_folder)) + "_new_" +
                     std::string(folder_class_name(new_folder)));
        const SettleCell cell = decide_settle(phase, old_folder, new_folder);
        const SettleCell want = expected_cell(phase, old_folder, new_folder);
        EXPECT_EQ(cell, want) << settle_action_name(cell.action) << " where the rules say "
                              << settle_action_name(want.action);
        ++cells;
      }
    }
  }
  EXPECT_EQ(cells, 3 * 12 * 12);
}

struct TableCase {
  Phase phase;
  C old_folder;
  C new_folder;
  Carry carry;
  Stand stand;
};

std::string case_name(const TableCase& c) {
  std::string name = name_of(c.phase) + "_old_" + std::string(folder_class_name(c.old_folder)) + "_new_" +
                     std::string(folder_class_name(c.new_folder));
  if (c.carry == Carry::Copies) name += "_copied";
  if (c.stand == Stand::Refilled) name += "_refilled";
  return name;
}

// Every cell of the table, and each world a cell's classes can be built in: the carry matters
// only while files are on their way, a refilled folder only where a folder is different.
std::vector<TableCase> every_cell() {
  std::vector<TableCase> cells;
  for (const Phase phase : kMovePhases) {
    for (const C old_folder : kFolderClasses) {
      for (const C new_folder : kFolderClasses) {
        for (const Carry carry : {Carry::Renames, Carry::Copies}) {
          if (carry == Carry::Copies && phase != Phase::Moving) continue;
          for (const Stand stand : {Stand::InItsPlace, Stand::Refilled}) {
            if (stand == Stand::Refilled && old_folder != C::Different && new_folder != C::Different) continue;
            cells.push_back({phase, old_folder, new_folder, carry, stand});
          }
        }
      }
    }
  }
  return cells;
}

// The world of a cell, as the start finds it.
std::unique_ptr<World> build(const TableCase& c) {
  auto w = std::make_unique<World>(c.phase, c.carry);
  w->make(MoveSide::From, c.old_folder, c.stand);
  w->make(MoveSide::To, c.new_folder, c.stand);
  return w;
}

class SettleTable : public testing::TestWithParam<TableCase> {};

// What the start finds, and what a settle of it must have done.
struct Found {
  Phase phase;
  C old_folder;
  C new_folder;
  Carry carry;
};

// Checks that `settled`, the answer of a settle of `w` as `found` stood (`world_before` and
// `record_before` taken just before), did what its cell says: the table's action, done on the
// disk, and said. Whatever the cell, the player's files are never touched, nothing changes in a
// folder the settle can't prove the move's, and the game's folder holds the game but for the
// files the answer counts, which are what the next install run fetches. True when it waits.
bool expect_done_as_its_cell_says(const World& w, const Found& found, const SettledMove& settled,
                                  const Snapshot& world_before, const MoveRecord& record_before) {
  // The cell as the rules say it, not as the table has it: a wrong cell shows in what was done.
  const SettleCell cell = expected_cell(found.phase, found.old_folder, found.new_folder);
  SCOPED_TRACE(std::string(settle_action_name(cell.action)) + ": " + settled.text);
  w.expect_players_files_untouched();
  // What the settle may change: the folders it holds, and its own records.
  const Snapshot after = snapshot(w.root());
  // Whatever the cell, no file of the game loses its last copy: a folder is cleared only of what
  // the other holds whole.
  for (const auto& [path, content] : kGame) {
    const auto somewhere = [&](const Snapshot& world) {
      return std::ranges::any_of(world, [&](const auto& entry) {
        return entry.first.string().ends_with("/" + path) && entry.second.starts_with(content + " @");
      });
    };
    if (somewhere(world_before)) {
      EXPECT_TRUE(somewhere(after)) << "the game's last " << path << " is gone";
    }
  }
  for (const auto& [path, what] : world_before) {
    bool may_change = path.parent_path() == w.record().parent_path();
    for (const MoveSide side : {MoveSide::From, MoveSide::To}) {
      const auto rel = path.lexically_relative(w.folder(side));
      may_change = may_change || (held(side == MoveSide::From ? found.old_folder : found.new_folder) && !rel.empty() &&
                                  *rel.begin() != "..");
    }
    if (!may_change) {
      EXPECT_EQ(after.contains(path) ? after.at(path) : "gone", what) << "changed: " << path;
    }
  }

  const bool old_whole = held(found.old_folder) && found.carry == Carry::Copies;
  const bool waits = cell.action == SettleAction::Wait || cell.action == SettleAction::WaitPlayingOldIfWhole ||
                     (cell.action == SettleAction::UndoIfWhole && !old_whole);
  if (cell.action == SettleAction::Drop) {
    EXPECT_EQ(settled.outcome, Outcome::Dropped);
    EXPECT_FALSE(fs::exists(w.record()));
    EXPECT_EQ(settled.game, fs::path());
    const std::string said = cell.words == SettleWords::NeitherFolder
                                 ? "so the launcher forgot the move."
                                 : "the launcher deleted the record and changed nothing.";
    EXPECT_TRUE(settled.text.ends_with(said)) << said;
    // Forgetting the record takes the marks it names, and nothing else.
    auto unmarked = [&](Snapshot world) {
      std::erase_if(world, [&](const auto& entry) {
        return entry.first.filename() == "move-mark" || entry.first.parent_path() == w.record().parent_path();
      });
      return world;
    };
    EXPECT_EQ(unmarked(after), unmarked(world_before)) << "a dropped record changes nothing";
    return false;
  }
  if (waits) {
    EXPECT_EQ(settled.outcome, Outcome::Waiting);
    EXPECT_EQ(load_move_record(w.record()), record_before) << "the record stays as it was";
    auto folders = [&](Snapshot world) {
      std::erase_if(world, [&](const auto& entry) { return entry.first.parent_path() == w.record().parent_path(); });
      return world;
    };
    EXPECT_EQ(folders(after), folders(world_before)) << "nothing changes while it waits";
    const C waited = cell.waits == CellFolder::Old ? found.old_folder : found.new_folder;
    const fs::path& waits_for = cell.waits == CellFolder::Old ? w.from() : w.to();
    EXPECT_EQ(settled.waits_for, waits_for);
    EXPECT_EQ(settled.why, reason_of(waited));
    // The move's new folder is named at the sentence's start, and said once.
    const bool again = cell.waits == CellFolder::New && waited != C::Refused;
    const std::string words = found_words(waited, waits_for, again);
    EXPECT_NE(settled.text.find(words), std::string::npos) << words << "\n" << settled.text;
    if (again) {
      EXPECT_EQ(times_named(settled.text, waits_for), 1u) << settled.text;
    }
    if (waited == C::Refused) {
      EXPECT_EQ(settled.text.find("Connect"), std::string::npos);
    }
    const bool plays_old = cell.action == SettleAction::WaitPlayingOldIfWhole && old_whole;
    const fs::path game = plays_old ? w.from() : cell.game == CellFolder::New ? w.to() : fs::path();
    EXPECT_EQ(settled.game, game);
    if (!game.empty()) World::expect_game_in(game, settled.missing);
    return true;
  }

  // The settle acted: the record stays for the caller, who forgets it once it points at the game.
  EXPECT_TRUE(fs::exists(w.record()));
  const bool finished = cell.action == SettleAction::Finish || cell.action == SettleAction::Adopt;
  EXPECT_EQ(settled.outcome, finished ? Outcome::Finished : Outcome::Undone);
  EXPECT_EQ(settled.why, SettledMove::WaitReason::None);
  const fs::path& game = finished ? w.to() : w.from();
  const fs::path& other = finished ? w.from() : w.to();
  const C game_class = finished ? found.new_folder : found.old_folder;
  const C other_class = finished ? found.old_folder : found.new_folder;
  EXPECT_EQ(settled.game, game);
  if (holds_game(game_class)) World::expect_game_in(game, settled.missing);
  // Where both folders stay usable and the records prove the move's files, nothing is lost: only
  // a file of the player's in the way is fetched again.
  if (holds_game(game_class) && (other_class == C::Proven || (finished && held(other_class)))) {
    EXPECT_EQ(settled.missing, w.players_files_in(game)) << "every file is back where the game is";
  }
  if (other_class == C::Proven) w.expect_nothing_of_the_move_in(other);
  if (unproven(other_class)) {
    // A folder the record can't prove loses nothing: what left it went back where the game lacked it.
    for (const auto& [path, what] : world_before) {
      const auto rel = path.lexically_relative(other);
      if (rel.empty() || *rel.begin() == ".." || what == "folder") continue;
      EXPECT_TRUE(after.contains(path) || (!finished && fs::is_regular_file(w.from() / rel))) << "lost: " << path;
    }
  }
  if (cell.action == SettleAction::Abandon && proven(found.new_folder)) {
    EXPECT_FALSE(fs::exists(launcher_folder(w.to()))) << "the new folder's records go";
    w.expect_nothing_of_the_move_in(w.to());
  }
  // (A folder the player gave up is listed by the way out itself.)
  if (other_class != C::GivenUp) {
    EXPECT_EQ(listed_as_leftover(w, other), cell.remember != CellFolder::None);
  }
  const std::string lead = cell.action == SettleAction::Adopt ? "The game is in " + w.to().string() + " now"
                           : finished                         ? "The game was moved to " + w.to().string() + "."
                                                              : w.from().string();
  if (finished) {
    EXPECT_NE(settled.text.find(lead), std::string::npos) << lead;
  } else {
    EXPECT_TRUE(settled.text.starts_with("The move to " + w.to().string() + " was undone.") ||
                settled.text.find(lead) != std::string::npos);
  }
  std::size_t present = 0;
  for (const auto& [path, content] : kGame) present += fs::is_regular_file(other / path) ? 1 : 0;
  if (cell.action != SettleAction::Abandon && held(other_class) && present > 0) {
    // The player's file at a game's name in a folder the move holds, and in a bare or unproven
    // one the files it can't prove: left alone, and said.
    EXPECT_NE(settled.text.find(other.string() + " holds "), std::string::npos);
    EXPECT_NE(settled.text.find("left alone"), std::string::npos);
  }
  return false;
}

// A folder the start waited for, once it is back as the move left it.
C back(C c, Stand stand) {
  const bool restorable = c == C::Missing || c == C::Unreachable || c == C::Refused || c == C::Link ||
                          (c == C::Different && stand == Stand::InItsPlace);
  return restorable ? C::Proven : c;
}

TEST_P(SettleTable, DoesWhatItsCellSays) {
  const TableCase& c = GetParam();
  const Found found{.phase = c.phase, .old_folder = c.old_folder, .new_folder = c.new_folder, .carry = c.carry};
  auto w = build(c);
  const MoveRecord record = w->move_record();
  const Snapshot world = snapshot(w->root());
  const std::optional<SettledMove> settled = settle_folder_move(w->record());
  ASSERT_TRUE(settled.has_value());
  if (!expect_done_as_its_cell_says(*w, found, *settled, world, record)) return;

  // The folders come back: the start after settles as its cell says, and no longer waits for them.
  {
    SCOPED_TRACE("back");
    w->restore();
    const Found now{c.phase, back(c.old_folder, c.stand), back(c.new_folder, c.stand), c.carry};
    const Snapshot world_now = snapshot(w->root());
    const std::optional<SettledMove> again = settle_folder_move(w->record());
    ASSERT_TRUE(again.has_value());
    (void)expect_done_as_its_cell_says(*w, now, *again, world_now, record);
  }

  // The player's way out: the folder waited for is gone for good. The start settles as if it were
  // gone (waiting only for a folder the game then depends on, which can be given up too); when the
  // folder comes back, a later start clears what the move left there, proven by its mark.
  w = build(c);
  Found now = found;
  MoveRecord given_up = w->move_record();
  std::optional<SettledMove> answer = settle_folder_move(w->record());
  for (int round = 0; answer && answer->outcome == Outcome::Waiting && round < 2; ++round) {
    SCOPED_TRACE("given up: " + answer->waits_for.string());
    const fs::path promised = answer->game_if_given_up;  // what the question says the game plays from then
    EXPECT_TRUE(answer->cleared_if_back) << "the record's marks prove its folders";
    const bool gives_up_old = answer->waits_for == w->from();
    (gives_up_old ? now.old_folder : now.new_folder) = C::GivenUp;
    (gives_up_old ? given_up.from_given_up : given_up.to_given_up) = true;
    const Snapshot world_now = snapshot(w->root());
    answer = give_up_waited_folder(w->record());
    ASSERT_TRUE(answer.has_value());
    (void)expect_done_as_its_cell_says(*w, now, *answer, world_now, given_up);
    if (answer->outcome != Outcome::Waiting) {
      EXPECT_EQ(answer->game, promised);
    }
    EXPECT_TRUE(listed_as_leftover(*w, gives_up_old ? w->from() : w->to()));
  }
  ASSERT_TRUE(answer.has_value());
  ASSERT_NE(answer->outcome, Outcome::Waiting);
  forget_move_record(w->record());
  w->restore();
  clear_move_leftovers(w->record(), answer->game);
  w->expect_players_files_untouched();
  for (const MoveSide side : {MoveSide::From, MoveSide::To}) {
    const C as_found = side == MoveSide::From ? c.old_folder : c.new_folder;
    const C as_settled = side == MoveSide::From ? now.old_folder : now.new_folder;
    if (as_settled != C::GivenUp || back(as_found, c.stand) != C::Proven) continue;
    SCOPED_TRACE("cleared once back: " + w->folder(side).string());
    w->expect_nothing_of_the_move_in(w->folder(side));
    EXPECT_FALSE(listed_as_leftover(*w, w->folder(side)));
  }
}

INSTANTIATE_TEST_SUITE_P(Cells, SettleTable, testing::ValuesIn(every_cell()),
                         [](const auto& info) { return case_name(info.param); });

// What a settle couldn't do counts: while anything of the move is left where it should have
// gone, the record stays (the launcher points at the game meanwhile) and the sentence says what is
// left and why; once the folder lets it go, the next start finishes.
struct LeftCase {
  const char* name;
  Phase phase;
  Carry carry;
  MoveSide left_in;
  std::function<void(World&)> change;  // before the settle
  std::function<void(World&)> mend;    // the player's fix before the next
  std::string said;                    // what the sentence says is left, after the folder's name
};

class LeftBehind : public testing::TestWithParam<LeftCase> {};

TEST_P(LeftBehind, KeepsTheRecordAndSaysWhatIsLeftUntilItCanGo) {
  const LeftCase& c = GetParam();
  World w(c.phase, c.carry);
  std::optional<test::ReadOnlyFolder> read_only;
  if (!c.change) {
    read_only.emplace(w.folder(c.left_in));
    if (!read_only->works()) GTEST_SKIP() << test::kNoReadOnlyFolder;
  } else {
    c.change(w);
  }
  const bool finishes = c.phase == Phase::Moved;
  const fs::path& game = finishes ? w.to() : w.from();
  const MoveRecord record = w.move_record();

  const std::optional<SettledMove> settled = settle_folder_move(w.record());
  ASSERT_TRUE(settled.has_value());
  EXPECT_EQ(settled->outcome, Outcome::Waiting);
  EXPECT_EQ(settled->why, SettledMove::WaitReason::LeftBehind);
  EXPECT_EQ(settled->waits_for, w.folder(c.left_in));
  EXPECT_EQ(settled->game, game) << "the launcher plays from the game's folder meanwhile";
  World::expect_game_in(game, settled->missing);
  EXPECT_EQ(load_move_record(w.record()), record);
  EXPECT_NE(settled->text.find(w.folder(c.left_in).string() + c.said), std::string::npos) << settled->text;
  EXPECT_TRUE(settled->text.starts_with(finishes ? "The game was moved to " + w.to().string() + "."
                                                 : "The move to " + w.to().string() + " was undone."))
      << settled->text;

  if (read_only) read_only->release();
  if (c.mend) c.mend(w);
  const std::optional<SettledMove> again = settle_folder_move(w.record());
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->outcome, finishes ? Outcome::Finished : Outcome::Undone) << again->text;
  EXPECT_EQ(again->missing, 0u);
  World::expect_game_in(game, 0);
  EXPECT_FALSE(fs::exists(finishes ? w.from() : w.to())) << "nothing of the move is left there";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LeftBehind,
    testing::Values(LeftCase{.name = "new_folder_read_only_before_the_commit",
                             .phase = Phase::Moving,
                             .carry = Carry::Copies,
                             .left_in = MoveSide::To,
                             .said = " still holds 3 files that the move couldn't delete or put back ("},
                    LeftCase{.name = "new_folder_read_only_holding_renamed_files",
                             .phase = Phase::Moving,
                             .carry = Carry::Renames,
                             .left_in = MoveSide::To,
                             .said = " still holds 3 files that the move couldn't delete or put back ("},
                    LeftCase{.name = "old_folder_read_only_after_the_commit",
                             .phase = Phase::Moved,
                             .carry = Carry::Copies,
                             .left_in = MoveSide::From,
                             .said = " still holds 3 files that the move couldn't delete or put back ("},
                    // The new folder lacks a whole copy of a file the old one still holds: the old file stays
                    // until REPAIR made the new one whole.
                    LeftCase{.name = "a_copy_missing_in_the_new_folder",
                             .phase = Phase::Moved,
                             .carry = Carry::Copies,
                             .left_in = MoveSide::From,
                             .change = [](World& w) { fs::remove(w.to() / "game.bin"); },
                             // REPAIR fetches it: the same content, recorded with the time it gets.
                             .mend =
                                 [](World& w) {
                                   write_file(w.to() / "game.bin", "the game");
                                   InstallState state = load_install_state(w.to());
                                   state.files["game.bin"].mtime = platform::look_at(w.to() / "game.bin")->mtime;
                                   ASSERT_TRUE(save_install_state(state, w.to()).has_value());
                                 },
                             .said = " keeps 1 file of the game's old files until their copies in "}),
    [](const auto& info) { return std::string(info.param.name); });

// The game changed in the folder it plays from while the move waited for the other: the move's
// own files there are still known by that folder's record, and go when it is back.
TEST(SettleAfterAWait, TheGameUpdatedMeanwhileLeavesNothingOfTheMove) {
  for (const Phase phase : {Phase::Moving, Phase::Moved}) {
    SCOPED_TRACE(name_of(phase));
    World w(phase, Carry::Copies);
    const bool finishes = phase == Phase::Moved;
    const fs::path& game = finishes ? w.to() : w.from();
    const fs::path& away = finishes ? w.from() : w.to();
    const fs::path drive = away.parent_path();
    fs::rename(drive, drive.string() + ".out");
    const std::optional<SettledMove> waiting = settle_folder_move(w.record());
    ASSERT_TRUE(waiting.has_value());
    ASSERT_EQ(waiting->outcome, Outcome::Waiting);
    ASSERT_EQ(waiting->game, game);

    // An update there: two files of a new build, recorded as a run records them.
    InstallState state = load_install_state(game);
    for (const auto& [path, content] : {std::pair{"data/a.pak", "a new pak"}, std::pair{"game.bin", "the game 2.0"}}) {
      write_file(game / path, content);
      state.files[path].size = fs::file_size(game / path);
      state.files[path].mtime = platform::look_at(game / path)->mtime;
    }
    state.version = "2.0";
    ASSERT_TRUE(save_install_state(state, game).has_value());

    fs::rename(drive.string() + ".out", drive);
    const std::optional<SettledMove> back = settle_folder_move(w.record());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->outcome, finishes ? Outcome::Finished : Outcome::Undone) << back->text;
    EXPECT_FALSE(fs::exists(away)) << "nothing of the move is left there";
    World::expect_game_in(game, 0);
    EXPECT_EQ(read_file(game / "game.bin"), "the game 2.0");
  }
}

// A drive that keeps times coarsely (exFAT to 10 ms, FAT to 2 s) gives the move's copies a time a
// little off their originals': they are still known as the move's, to undo it and, the old folder
// given up, to play from the new one fetching only what the move hadn't copied yet. A time further
// off is someone else's file.
TEST(SettleAfterAWait, CopiesOnADriveThatKeepsCoarseTimesAreStillTheMoves) {
  struct Case {
    const char* name;
    std::chrono::milliseconds off;
    bool gives_up_the_old_folder;
  };
  for (const Case& c : {Case{"undone", std::chrono::milliseconds(7), false},
                        Case{"undone, times off by more than a drive rounds", std::chrono::milliseconds(2500), false},
                        Case{"the old folder given up", std::chrono::milliseconds(1990), true}}) {
    SCOPED_TRACE(c.name);
    World w(Phase::Moving, Carry::Copies);
    const std::vector<std::string> copied = {"data/a.pak", "data/b.pak", "data/sub/c.pak"};
    for (const std::string& path : copied) {
      fs::last_write_time(w.to() / path, fs::last_write_time(w.to() / path) + c.off);
    }
    const bool the_moves = c.off < std::chrono::seconds(2);
    std::optional<SettledMove> settled;
    if (c.gives_up_the_old_folder) {
      MoveRecord record = w.move_record();
      record.from_given_up = true;
      ASSERT_TRUE(save_move_record(record, w.record()).has_value());
      settled = settle_folder_move(w.record());
      ASSERT_TRUE(settled.has_value());
      EXPECT_EQ(settled->outcome, Outcome::Finished);
      EXPECT_EQ(settled->game, w.to());
      EXPECT_EQ(settled->missing, 3u) << "only what the move hadn't copied";
      World::expect_game_in(w.to(), 3);
      continue;
    }
    settled = settle_folder_move(w.record());
    ASSERT_TRUE(settled.has_value());
    EXPECT_EQ(settled->outcome, Outcome::Undone);
    World::expect_game_in(w.from(), 0);
    for (const std::string& path : copied) EXPECT_EQ(fs::exists(w.to() / path), !the_moves) << path;
    if (!the_moves) {
      EXPECT_NE(settled->text.find("holds 3 files at the game's names that the move didn't leave there"),
                std::string::npos)
          << settled->text;
    }
  }
}

// A file of the game damaged where it stands, its time kept (a disk's fault, a restore from a
// backup): it isn't whole, and the next install run fetches it.
TEST(SettleAfterAWait, AFileDamagedInPlaceIsCountedMissing) {
  World w(Phase::Moving, Carry::Renames);
  const platform::FileTime time = w.game().files.at("game.bin").mtime;
  const auto before = fs::last_write_time(w.from() / "game.bin");
  write_file(w.from() / "game.bin", "the game, cut");
  fs::last_write_time(w.from() / "game.bin", before);
  ASSERT_EQ(platform::look_at(w.from() / "game.bin")->mtime, time);

  const std::optional<SettledMove> settled = settle_folder_move(w.record());
  ASSERT_TRUE(settled.has_value());
  EXPECT_EQ(settled->outcome, Outcome::Undone);
  EXPECT_EQ(settled->missing, 1u);
  World::expect_game_in(w.from(), 1);
  EXPECT_NE(settled->text.find("but for 1 file that couldn't be put back; REPAIR fetches them."), std::string::npos)
      << settled->text;
}

std::string game_content(const std::string& path) {
  for (const auto& [listed, content] : kGame) {
    if (listed == path) return content;
  }
  return {};
}

// A file is the move's only with its record's very length and time: a file of the player's at a
// game's name with the length but another time, or the very time but another length, is left alone
// by every step that deletes or puts back by that rule: the undo of the new folder, the clearing
// of the old one, and a later start's clearing of a folder given up.
TEST(TheMovesFile, IsKnownByItsLengthAndItsTimeBoth) {
  const auto at_time = [](const fs::path& file, platform::FileTime time) {
    const std::array<timespec, 2> times = {
        timespec{.tv_sec = 0, .tv_nsec = UTIME_OMIT},
        timespec{.tv_sec = static_cast<time_t>(time.seconds), .tv_nsec = static_cast<long>(time.nanos)}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times.data(), 0), 0) << file;
  };
  const struct {
    const char* name;
    Phase phase;
    MoveSide in;  // where the player's files stand
    // The game's names there that nothing of the move stands at: one gets a file of the game's
    // length, the other one of the game's time.
    const char* same_length;
    const char* same_time;
  } cases[] = {
      {"the undo of the new folder", Phase::Moving, MoveSide::To, "game.bin", "readme.txt"},
      {"the clearing of the old folder", Phase::Moved, MoveSide::From, "data/a.pak", "data/b.pak"},
      {"a later start's clearing of a folder given up", Phase::Moving, MoveSide::To, "game.bin", "readme.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World w(c.phase, Carry::Copies);
    const bool given_up = std::string_view(c.name).starts_with("a later start");
    const fs::path folder = w.folder(c.in);
    if (given_up) {
      // The new folder is out when the start settles: the move is undone (the old folder holds
      // every file, copies only were made) and the new folder listed, cleared once it is back.
      fs::rename(w.to(), w.to().string() + ".away");
      ASSERT_EQ(settle_folder_move(w.record())->outcome, Outcome::Undone);
      forget_move_record(w.record());
      fs::rename(w.to().string() + ".away", w.to());
    }
    const fs::path length_only = folder / c.same_length;
    const fs::path time_only = folder / c.same_time;
    const std::string game_length = game_content(c.same_length);
    write_file(length_only, std::string(game_length.size(), 'm'));
    write_file(time_only, game_content(c.same_time) + " and mine");
    at_time(time_only, w.game().files.at(c.same_time).mtime);

    if (given_up) {
      clear_move_leftovers(w.record(), w.from());
      EXPECT_FALSE(fs::exists(w.to() / "data/a.pak")) << "what the move left there is cleared";
    } else {
      const std::optional<SettledMove> settled = settle_folder_move(w.record());
      ASSERT_TRUE(settled.has_value());
      EXPECT_NE(settled->text.find(folder.string() + " holds 2 files at the game's names that the move didn't "
                                                     "leave there; they were left alone."),
                std::string::npos)
          << settled->text;
    }
    EXPECT_EQ(read_file(length_only), std::string(game_length.size(), 'm'));
    EXPECT_EQ(read_file(time_only), game_content(c.same_time) + " and mine");
    EXPECT_EQ(platform::look_at(time_only)->mtime, w.game().files.at(c.same_time).mtime);
  }
}

// A folder given up, back and listed, that the launcher points at again is the game being played:
// a later start clears nothing there, whichever name it is pointed at by.
TEST(MoveLeftovers, AFolderTheLauncherPointsAtAgainIsNeverCleared) {
  for (const bool by_link : {false, true}) {
    SCOPED_TRACE(by_link ? "pointed at through a link" : "pointed at by its name");
    World w(Phase::Moved, Carry::Copies);
    fs::rename(w.from(), w.from().string() + ".away");
    std::optional<SettledMove> settled = settle_folder_move(w.record());
    ASSERT_TRUE(settled.has_value());
    ASSERT_EQ(settled->outcome, Outcome::Finished) << settled->text;
    forget_move_record(w.record());
    fs::rename(w.from().string() + ".away", w.from());
    ASSERT_TRUE(listed_as_leftover(w, w.from()));
    const Snapshot before = snapshot(w.from());

    fs::path pointed = w.from();
    if (by_link) {
      pointed = w.root() / "my-games";
      fs::create_directory_symlink(w.from(), pointed);
    }
    clear_move_leftovers(w.record(), pointed);
    EXPECT_EQ(snapshot(w.from()), before) << "nothing of the game the launcher points at goes";
    EXPECT_FALSE(listed_as_leftover(w, w.from())) << "it is the game's folder again, not a leftover";
  }
}

// A folder given up stays listed until the move's copies there are cleared, or until nothing of
// the move can ever be found there: the very folder the move held (its drive, its number) is back
// without the move's mark. Another folder at the name (the empty mount point of a drive that isn't
// connected) or none may still give way to the one that holds the mark; an earlier launcher's
// list, which knows no folder's number, keeps its entry. Nothing in the folder is touched.
TEST(MoveLeftovers, AnEntryGoesOnceTheVeryFolderIsBackWithoutTheMovesMark) {
  const struct {
    const char* name;
    std::function<void(const World&)> meanwhile;  // after the folder was listed
    bool known_numbers = true;                    // false: an earlier launcher's list
    bool listed_after;
  } cases[] = {
      {"back without its mark", [](const World& w) { fs::remove(w.to() / ".vantor" / "move-mark"); }, true, false},
      {"back without its records", [](const World& w) { fs::remove_all(w.to() / ".vantor"); }, true, false},
      {"an earlier launcher's list, back without its mark",
       [](const World& w) { fs::remove(w.to() / ".vantor" / "move-mark"); }, false, true},
      {"another folder at its name",
       [](const World& w) {
         fs::rename(w.to(), w.to().string() + ".away");
         fs::create_directory(w.to());
       },
       true, true},
      {"nothing at its name", [](const World& w) { fs::rename(w.to(), w.to().string() + ".away"); }, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World w(Phase::Moving, Carry::Copies);
    // The new folder is out when the start settles: the move is undone and the new folder listed.
    fs::rename(w.to(), w.to().string() + ".away");
    ASSERT_EQ(settle_folder_move(w.record())->outcome, Outcome::Undone);
    forget_move_record(w.record());
    fs::rename(w.to().string() + ".away", w.to());
    ASSERT_TRUE(listed_as_leftover(w, w.to()));
    if (!c.known_numbers) {
      std::vector<MoveLeftover> listed = load_move_leftovers(move_leftovers_file(w.record()));
      for (MoveLeftover& leftover : listed) leftover.identity.reset();
      ASSERT_TRUE(save_move_leftovers(listed, move_leftovers_file(w.record())));
    }
    c.meanwhile(w);
    const Snapshot before = snapshot(w.to());

    clear_move_leftovers(w.record(), w.from());
    EXPECT_EQ(listed_as_leftover(w, w.to()), c.listed_after);
    EXPECT_EQ(snapshot(w.to()), before) << "nothing unproven is deleted";
    clear_move_leftovers(w.record(), w.from());
    EXPECT_EQ(listed_as_leftover(w, w.to()), c.listed_after) << "the next start finds it as it was";
  }
}

// Counts read as everywhere in the window, grouped by thousands.
TEST(SettleTexts, CountsAreGroupedAsTheWindowGroupsThem) {
  const SettleSpeech left{.words = SettleWords::Moved,
                          .phase = Phase::Moved,
                          .from = "/media/rook/usb/Vantor",
                          .to = "/home/rook/Games/Vantor",
                          .missing = 1'511,
                          .left_in = MoveSide::From,
                          .left_failed = 12'345,
                          .left_error = std::make_error_code(std::errc::read_only_file_system)};
  EXPECT_EQ(settle_text(left),
            "The game was moved to /home/rook/Games/Vantor. 1,511 of its files are missing there; REPAIR fetches "
            "them. /media/rook/usb/Vantor still holds 12,345 files that the move couldn't delete or put back "
            "(Read-only file system); the launcher tries again at its next start.");
}

// A list of leftovers that can't be read is no list (nothing is cleared by it), and says so.
TEST(MoveLeftovers, AListThatCantBeReadIsLogged) {
  TempDir temp;
  const fs::path record = temp / "data" / "move.json";
  const fs::path list = move_leftovers_file(record);
  for (const bool folder : {false, true}) {
    SCOPED_TRACE(folder ? "a folder at its name" : "not a list");
    std::error_code ec;
    fs::remove_all(list, ec);
    if (folder) {
      fs::create_directories(list);
    } else {
      write_file(list, R"({"format":1,"folders":[{"folder":"relative"}]})");
    }
    const test::LogMark mark;
    clear_move_leftovers(record, temp / "game");
    EXPECT_EQ(mark.count(folder ? "WARN the list of folders moves left can't be read"
                                : "WARN the list of folders moves left is unreadable ("),
              1)
        << mark.since();
  }
}

}  // namespace move_settle_test
}  // namespace vantor
