#include "core/engine/folder_jobs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "base/player_texts.h"
#include "core/engine/engine.h"
#include "core/engine/install_jobs.h"
#include "core/engine/launch_job.h"
#include "core/engine/startup.h"
#include "core/files/install_state.h"
#include "core/install/install.h"
#include "core/install/install_folder.h"
#include "core/install/known_game_folder.h"
#include "core/install/move.h"
#include "core/launcher/settings.h"
#include "support/access_list.h"
#include "support/engine_fixture.h"
#include "support/installed_game.h"
#include "support/read_only_folder.h"
#include "support/scoped_umask.h"
#include "support/stranger.h"

namespace vantor {
namespace folder_jobs_test {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

const test::GameFiles kGame = {{"game.bin", "the game"}, {"data/a.pak", "aaaa"}};

class FolderJobs : public test::EngineTest {
 protected:
  fs::path target() const { return home_ / "games" / "Vantor"; }
};

TEST_F(FolderJobs, MoveShowsAndSavesTheNewFolderAndLowersTheJobFlag) {
  test::write_installed_game(install_dir_.path(), kGame);
  const fs::path known = home_ / "data/game-folder.json";
  ASSERT_TRUE(remember_game_folder(known, install_dir_.path()));
  auto& engine = start_engine();

  auto moved = change_install_folder(*engine, target());
  ASSERT_TRUE(moved.has_value()) << moved.error();
  const EngineState state = snapshot(*engine);
  EXPECT_EQ(state.install_dir, target());
  EXPECT_EQ(state.settings.install_dir, target());
  EXPECT_EQ(state.installed_files, 2u);
  EXPECT_TRUE(state.installed);
  EXPECT_EQ(load_settings(home_ / "config").install_dir, target());
  EXPECT_EQ(read_file(target() / "data/a.pak"), "aaaa");
  EXPECT_FALSE(fs::exists(install_dir_ / "game.bin"));
  EXPECT_FALSE(fs::exists(install_dir_.path())) << "the old folder goes, its mark with it";
  EXPECT_EQ(find_known_game_folder(known, target()), GameFolderFinding::Same);
  EXPECT_FALSE(engine->job_running.load());
  EXPECT_EQ(log_lines_with("install folder: " + target().string()), 1);
  EXPECT_EQ(state.folder_note, "The game was moved to " + target().string() + ".") << "PLAY says what the move did";
}

// What the launcher set aside is other users' and stays where it is: the new folder's records say
// where, across starts, until it is taken from there; a folder of it that can't be found (a drive
// that is out) keeps it listed.
TEST_F(FolderJobs, AMoveLeavesWhatWasSetAsideWhereItIsAndSaysWhere) {
  test::write_installed_game(install_dir_.path(), kGame);
  InstallState recorded = load_install_state(install_dir_.path());
  recorded.set_aside = {".vantor/set-aside/small (wren's, set aside by Vantor)",
                        "data/old (wren's, set aside by Vantor)"};
  ASSERT_TRUE(save_install_state(recorded, install_dir_.path()));
  write_file(install_dir_ / recorded.set_aside[0] / "a.pak", "wren's");
  auto& engine = start_engine();
  EXPECT_EQ(snapshot(*engine).set_aside, std::vector<std::string>{"small (wren's, set aside by Vantor)"});

  ASSERT_TRUE(change_install_folder(*engine, target()).has_value());
  const fs::path left = install_dir_ / recorded.set_aside[0];
  EXPECT_EQ(load_install_state(target()).set_aside, std::vector<std::string>{});
  EXPECT_EQ(load_install_state(target()).set_aside_elsewhere, std::vector<std::string>{left.string()});
  EXPECT_EQ(snapshot(*engine).set_aside, std::vector<std::string>{});
  EXPECT_EQ(snapshot(*engine).set_aside_elsewhere, std::vector<fs::path>{left});
  EXPECT_EQ(read_file(left / "a.pak"), "wren's");
  EXPECT_EQ(snapshot(*start_engine()).set_aside_elsewhere, std::vector<fs::path>{left}) << "the next start";

  // Its drive out: nothing at the folder, and it stays listed.
  const fs::path away = install_dir_.path().string() + ".away";
  fs::rename(install_dir_.path(), away);
  EXPECT_EQ(load_install_state(target()).set_aside_elsewhere, std::vector<std::string>{left.string()});
  fs::rename(away, install_dir_.path());
  // Taken from there: forgotten.
  fs::remove_all(left);
  EXPECT_EQ(load_install_state(target()).set_aside_elsewhere, std::vector<std::string>{});
}

TEST_F(FolderJobs, MoveWithNothingInstalledOnlyChangesTheFolder) {
  auto& engine = start_engine();
  engine->state.with([](EngineState& s) { s.eac = eac_state::Blocked{.text = "blocked"}; });
  ASSERT_TRUE(change_install_folder(*engine, target()).has_value());
  const EngineState state = snapshot(*engine);
  EXPECT_EQ(state.install_dir, target());
  EXPECT_EQ(state.free_space, std::optional<std::uint64_t>(1ULL << 30));
  EXPECT_TRUE(std::holds_alternative<eac_state::None>(state.eac));
  EXPECT_FALSE(fs::exists(target()));
}

TEST_F(FolderJobs, MoveIsRefusedWhileAJobOrTheGameRunsAndLeavesTheirFlags) {
  test::write_installed_game(install_dir_.path(), kGame);
  auto& engine = start_engine();
  const std::string text = "Close the game and wait for downloads to finish first.";

  engine->job_running.store(true);
  auto during_job = change_install_folder(*engine, target());
  ASSERT_FALSE(during_job.has_value());
  EXPECT_EQ(during_job.error(), text);
  EXPECT_TRUE(engine->job_running.load());
  engine->job_running.store(false);

  engine->game_running.store(true);
  auto during_game = change_install_folder(*engine, target());
  ASSERT_FALSE(during_game.has_value());
  EXPECT_EQ(during_game.error(), text);
  EXPECT_FALSE(engine->job_running.load());
  EXPECT_TRUE(engine->game_running.load());

  EXPECT_EQ(snapshot(*engine).install_dir, install_dir_.path());
  EXPECT_TRUE(fs::exists(install_dir_ / "game.bin"));
  EXPECT_FALSE(fs::exists(target()));
}

// A move cut short where a kill would cut it: the step hook throws, and nothing on the way out
// touches the disk. The next start then finishes or undoes it.
struct Killed {};

enum class Carry { Renames, Copies };  // one file system, or another (every rename fails)

struct CutCase {
  const char* name;
  MoveStep step;
  int nth;        // the step's nth time
  bool finished;  // the next start finishes the move (else it undoes it)
};

const test::GameFiles kSixFiles = {{"game.bin", "the game"},     {"data/a.pak", "aaaa"},  {"data/b.pak", "bb"},
                                   {"data/sub/c.pak", "cccccc"}, {"data/sub/d.pak", "d"}, {"readme.txt", "read me"}};

class CutMoveTest : public FolderJobs {
 protected:
  // The game is whole in `folder`, the launcher points there, and the quick check fetches nothing.
  void expect_game_in(const fs::path& folder) {
    for (const auto& [path, content] : kSixFiles) EXPECT_EQ(read_file(folder / path), content) << path;
    const InstallState state = load_install_state(folder);
    EXPECT_EQ(state.files.size(), kSixFiles.size());
    const InstallPlan plan = plan_install_work(folder, test::manifest_of(state), state);
    EXPECT_TRUE(plan.fetch.empty() && plan.check.empty()) << "files fetched or read again";
    const EngineState shown = snapshot(*engine_);
    EXPECT_EQ(shown.install_dir, folder);
    EXPECT_TRUE(shown.installed);
    EXPECT_EQ(load_settings(home_ / "config").install_dir, folder);
  }
  // Nothing of the game is left in `folder`: it is gone, or empty when the player made it.
  static void expect_nothing_in(const fs::path& folder) {
    std::error_code ec;
    if (!fs::exists(folder, ec)) return;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) ADD_FAILURE() << "left: " << entry.path();
  }
};

class CutMove : public CutMoveTest, public testing::WithParamInterface<std::tuple<CutCase, Carry>> {};

TEST_P(CutMove, TheNextStartLeavesTheWholeGameInOneFolder) {
  const auto& [cut, carry] = GetParam();
  test::write_installed_game(install_dir_.path(), kSixFiles);
  auto& first = start_engine();
  FolderMoveHooks hooks;
  if (carry == Carry::Copies) {
    hooks.mover.rename = [](const fs::path&, const fs::path&) {
      return std::make_error_code(std::errc::cross_device_link);
    };
  }
  int seen = 0;
  hooks.step = [&, cut = cut](MoveStep step) {
    if (step == cut.step && ++seen == cut.nth) throw Killed{};
  };
  EXPECT_THROW((void)change_install_folder(*first, target(), hooks), Killed);
  ASSERT_TRUE(fs::exists(home_ / "data/move.json"));

  auto& next = start_engine();
  startup_job(next);
  const fs::path game = cut.finished ? target() : install_dir_.path();
  expect_game_in(game);
  expect_nothing_in(cut.finished ? install_dir_.path() : target());
  EXPECT_EQ(snapshot(*next).folder_note, cut.finished ? "The game was moved to " + target().string() + "."
                                                      : "The move to " + target().string() + " was undone.");
  EXPECT_FALSE(fs::exists(home_ / "data/move.json"));
  EXPECT_FALSE(next->job_running.load());

  if (!cut.finished) {
    // The folder the cut move left is taken by the next move.
    auto again = change_install_folder(*next, target());
    ASSERT_TRUE(again.has_value()) << again.error();
    expect_game_in(target());
    EXPECT_EQ(snapshot(*next).folder_note, "The game was moved to " + target().string() + ".");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CutMove,
    testing::Combine(testing::Values(CutCase{"with_the_marks_left", MoveStep::Marked, 1, false},
                                     CutCase{"after_one_file", MoveStep::FileMoved, 1, false},
                                     CutCase{"after_half", MoveStep::FileMoved, 3, false},
                                     CutCase{"before_the_last_file", MoveStep::FileMoved, 5, false},
                                     CutCase{"after_every_file", MoveStep::FileMoved, 6, false},
                                     CutCase{"with_the_new_state_saved", MoveStep::TargetRecorded, 1, false},
                                     CutCase{"at_the_commit", MoveStep::Committed, 1, true},
                                     CutCase{"clearing_the_old_folder", MoveStep::OldFileCleared, 3, true},
                                     CutCase{"with_the_old_folder_cleared", MoveStep::OldFileCleared, 6, true}),
                     testing::Values(Carry::Renames, Carry::Copies)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) == Carry::Renames ? "_renamed" : "_copied");
    });

// A move cut short, then the world changed before the next start: a drive unplugged or another
// mounted at a name (played by renaming folders away and making others), a link the player put
// at a name, files the player removed. The start acts only on the folders the move held; what it
// can't reach it waits for, keeping the record and fetching nothing; then the folders come back
// and the start after finishes or undoes the move.
struct World {
  fs::path from, to, home;
};

using PlayerFiles = std::vector<std::pair<fs::path, std::string>>;

struct WorldCase {
  const char* name;
  MoveStep step;
  int nth;
  // Changes the world; gives the player's files, which nothing may touch.
  std::function<PlayerFiles(const World&)> change;
  std::function<std::string(const World&)> note;
  bool kept;  // the record stays for a later start
  // "from" or "to": the folder that holds part of the game where the launcher can't reach it;
  // nothing installs or starts the game until it is back. "" none.
  const char* waits_for;
  const char* game;                           // "from" or "to": where the game is whole after this start; "" none
  std::function<void(const World&)> restore;  // none: nothing to bring back
  bool finished_after_restore = false;
  Carry carry = Carry::Copies;  // a drive: another file system
};

PlayerFiles away(const fs::path& folder) {
  fs::rename(folder, fs::path(folder.string() + ".away"));
  return {};
}
void back(const fs::path& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);  // the stand-in (or a link: remove_all doesn't follow it)
  fs::rename(fs::path(folder.string() + ".away"), folder);
}
// The drive holding `folder` unplugged: the folder above it goes too.
PlayerFiles unplug(const fs::path& folder) {
  fs::rename(folder.parent_path(), fs::path(folder.parent_path().string() + ".out"));
  return {};
}
void plug(const fs::path& folder) {
  fs::rename(fs::path(folder.parent_path().string() + ".out"), folder.parent_path());
}
// Another folder at the name, holding a file of the player's at a game name and one of its own.
PlayerFiles different_at(const fs::path& folder) {
  away(folder);
  write_file(folder / "game.bin", "the player's own");
  write_file(folder / "mine.txt", "mine");
  return {{folder / "game.bin", "the player's own"}, {folder / "mine.txt", "mine"}};
}
// The player's link at the name to a folder of theirs holding files at game names.
PlayerFiles link_at(const World& w, const fs::path& folder) {
  away(folder);
  write_file(w.home / "player" / "readme.txt", "my notes");
  write_file(w.home / "player" / "data" / "a.pak", "my data");
  fs::create_directory_symlink(w.home / "player", folder);
  return {{w.home / "player" / "readme.txt", "my notes"}, {w.home / "player" / "data" / "a.pak", "my data"}};
}

// The same folder under new numbers, as an exFAT drive plugged back gives it: a copy of it,
// marks and all, in its place.
PlayerFiles remounted(const fs::path& folder) {
  const fs::path copy = folder.string() + ".copy";
  fs::copy(folder, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file())
      fs::last_write_time(copy / entry.path().lexically_relative(folder), entry.last_write_time());
  }
  fs::remove_all(folder);
  fs::rename(copy, folder);
  return {};
}
// Another folder at the name that holds a mark of its own.
PlayerFiles wrongly_marked_at(const fs::path& folder) {
  PlayerFiles players = different_at(folder);
  write_file(folder / ".vantor/move-mark", "00112233445566778899aabbccddeeff");
  players.emplace_back(folder / ".vantor/move-mark", "00112233445566778899aabbccddeeff");
  return players;
}
void nothing_to_bring_back(const World&) {}

// The new folder is named once: what is found there calls it "it".
std::string waits_for_new_after_commit(const World& w, const std::string& found) {
  return "The game was moved to " + w.to.string() + ", but " + found + ". ";
}
const char* const kReconnectToFinish = "Connect it and start the launcher again to finish the move.";
const char* const kPutBack = "Connect its drive, or put the folder back at that name, and start the launcher again ";
// Said where what stands at the name lies on the drive the move used (every world here is one disk).
const char* const kLeftAlone =
    "The launcher left it alone: put the move's folder back at that name, and start the launcher again ";

class WorldChangedCut : public CutMoveTest, public testing::WithParamInterface<WorldCase> {};

TEST_P(WorldChangedCut, TheStartActsOnlyOnTheMovesFoldersAndWaitsForTheRest) {
  const WorldCase& c = GetParam();
  test::write_installed_game(install_dir_.path(), kSixFiles);
  const World w{.from = install_dir_.path(), .to = target(), .home = home_.path()};
  auto& first = start_engine();
  FolderMoveHooks hooks;
  if (c.carry == Carry::Copies) {
    hooks.mover.rename = [](const fs::path&, const fs::path&) {
      return std::make_error_code(std::errc::cross_device_link);
    };
  }
  int seen = 0;
  hooks.step = [&](MoveStep step) {
    if (step == c.step && ++seen == c.nth) throw Killed{};
  };
  EXPECT_THROW((void)change_install_folder(*first, target(), hooks), Killed);
  const PlayerFiles players = c.change(w);

  auto& next = start_engine();
  startup_job(next);
  EXPECT_EQ(snapshot(*next).folder_note, c.note(w));
  EXPECT_EQ(fs::exists(home_ / "data/move.json"), c.kept);
  const std::string waits = c.waits_for;
  const fs::path waits_for = waits.empty() ? fs::path() : waits == "to" ? target() : install_dir_.path();
  const std::optional<MoveWait> wait = snapshot(*next).move_wait;
  EXPECT_EQ(wait ? wait->folder : fs::path(), waits_for);
  if (!waits.empty()) {
    // An install or a game start asked for meanwhile is answered with the settle's own sentence.
    ASSERT_TRUE(wait);
    EXPECT_EQ(wait->text, c.note(w));
    const std::string answer = wait->text;
    install_job(next, InstallMode::Install);
    EXPECT_EQ(snapshot(*next).screen, Screen::Problem);
    EXPECT_EQ(snapshot(*next).problem, answer);
    launch_game_job(next, true);
    EXPECT_EQ(snapshot(*next).launch, LaunchNotice{launch_notice::Failed{answer}});
  }
  for (const auto& [file, content] : players) EXPECT_EQ(read_file(file), content) << file;
  const std::string game = c.game;
  if (game.empty()) {
    // The launcher isn't pointed at a folder that doesn't hold the game.
    EXPECT_EQ(load_settings(home_ / "config").install_dir, install_dir_.path());
  } else {
    expect_game_in(game == "to" ? target() : install_dir_.path());
  }
  if (!c.restore) return;

  c.restore(w);
  auto& last = start_engine();
  startup_job(last);
  expect_game_in(c.finished_after_restore ? target() : install_dir_.path());
  expect_nothing_in(c.finished_after_restore ? install_dir_.path() : target());
  EXPECT_FALSE(fs::exists(home_ / "data/move.json"));
  EXPECT_FALSE(snapshot(*last).move_wait);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WorldChangedCut,
    testing::Values(
        WorldCase{"new_folder_unplugged_after_commit", MoveStep::Committed, 1,
                  [](const World& w) { return unplug(w.to); },
                  [](const World& w) {
                    return waits_for_new_after_commit(w, "it can't be reached now") + kReconnectToFinish;
                  },
                  true, "to", "", [](const World& w) { plug(w.to); }, true},
        WorldCase{"new_folder_unplugged_while_clearing_the_old", MoveStep::OldFileCleared, 3,
                  [](const World& w) { return unplug(w.to); },
                  [](const World& w) {
                    return waits_for_new_after_commit(w, "it can't be reached now") + kReconnectToFinish;
                  },
                  true, "to", "", [](const World& w) { plug(w.to); }, true},
        WorldCase{"new_folder_gone_after_commit", MoveStep::Committed, 1, [](const World& w) { return away(w.to); },
                  [](const World& w) {
                    return waits_for_new_after_commit(w, "it isn't there now") + kPutBack + "to finish the move.";
                  },
                  true, "to", "", [](const World& w) { back(w.to); }, true},
        WorldCase{"another_drive_at_the_new_name_after_commit", MoveStep::Committed, 1,
                  [](const World& w) { return different_at(w.to); },
                  [](const World& w) {
                    return waits_for_new_after_commit(w, "a different folder is there now") + kLeftAlone +
                           "to finish the move.";
                  },
                  true, "to", "", [](const World& w) { back(w.to); }, true},
        WorldCase{"a_link_at_the_new_name_after_commit", MoveStep::Committed, 1,
                  [](const World& w) { return link_at(w, w.to); },
                  [](const World& w) {
                    return waits_for_new_after_commit(w, "a link is there now") + kLeftAlone + "to finish the move.";
                  },
                  true, "to", "", [](const World& w) { back(w.to); }, true},
        // Most likely deleted: the game plays from the new folder, and what is left of the old one
        // is cleared should it come back.
        WorldCase{"old_folder_gone_after_commit", MoveStep::OldFileCleared, 3,
                  [](const World& w) { return away(w.from); },
                  [](const World& w) { return "The game was moved to " + w.to.string() + "."; }, false, "", "to",
                  [](const World& w) { back(w.from); }, true},
        WorldCase{"another_folder_at_the_old_name_after_commit", MoveStep::OldFileCleared, 3,
                  [](const World& w) { return different_at(w.from); },
                  [](const World& w) {
                    return "The game was moved to " + w.to.string() +
                           ". Its old folder was left alone: a different folder is at " + w.from.string() + " now.";
                  },
                  false, "", "to", nullptr},
        WorldCase{"old_folder_gone_before_commit", MoveStep::FileMoved, 3, [](const World& w) { return away(w.from); },
                  [](const World& w) {
                    return "The move to " + w.to.string() + " was cut short, and " + w.from.string() +
                           " isn't there now. That is the game's folder. " + kPutBack + "to undo the move.";
                  },
                  true, "from", "", [](const World& w) { back(w.from); }, false},
        WorldCase{"new_folder_unplugged_before_commit", MoveStep::FileMoved, 3,
                  [](const World& w) { return unplug(w.to); },
                  [](const World& w) {
                    return "The move to " + w.to.string() +
                           " was cut short, and it can't be reached now. Connect it and start the launcher again to "
                           "finish undoing the move.";
                  },
                  true, "", "from", [](const World& w) { plug(w.to); }, false},
        WorldCase{"another_drive_at_the_new_name_before_commit", MoveStep::FileMoved, 3,
                  [](const World& w) { return different_at(w.to); },
                  [](const World& w) {
                    return "The move to " + w.to.string() +
                           " was undone. Its new folder was left alone: a different "
                           "folder is at " +
                           w.to.string() + " now.";
                  },
                  false, "", "from", [](const World& w) { back(w.to); }, false},
        WorldCase{"a_link_at_the_new_name_before_commit", MoveStep::FileMoved, 3,
                  [](const World& w) { return link_at(w, w.to); },
                  [](const World& w) {
                    return "The move to " + w.to.string() +
                           " was undone. Its new folder was left alone: a link is "
                           "at " +
                           w.to.string() + " now.";
                  },
                  false, "", "from", [](const World& w) { back(w.to); }, false},
        // On one file system the files that reached the new folder left the old one.
        WorldCase{"new_folder_renamed_away_before_commit", MoveStep::FileMoved, 3,
                  [](const World& w) { return away(w.to); },
                  [](const World& w) {
                    return "The move to " + w.to.string() + " was cut short, and it isn't there now. " + kPutBack +
                           "to finish undoing the move. Until then 3 of its files "
                           "are missing in " +
                           w.from.string() + ".";
                  },
                  true, "to", "", [](const World& w) { back(w.to); }, false, Carry::Renames},
        WorldCase{"files_removed_from_the_new_folder_before_commit", MoveStep::FileMoved, 3,
                  [](const World& w) {
                    fs::remove(w.to / "data/b.pak");  // two of the three files moved so far
                    fs::remove(w.to / "data/a.pak");
                    return PlayerFiles{};
                  },
                  [](const World& w) {
                    return "The move to " + w.to.string() + " was stopped, and the game is back in " + w.from.string() +
                           " but for 2 files that couldn't be put back; REPAIR fetches them.";
                  },
                  false, "", "", nullptr, false, Carry::Renames},
        WorldCase{"new_drive_back_with_new_numbers_after_commit", MoveStep::Committed, 1,
                  [](const World& w) { return remounted(w.to); },
                  [](const World& w) { return "The game was moved to " + w.to.string() + "."; }, false, "", "to",
                  nothing_to_bring_back, true},
        WorldCase{"new_drive_back_with_new_numbers_before_commit", MoveStep::FileMoved, 3,
                  [](const World& w) { return remounted(w.to); },
                  [](const World& w) { return "The move to " + w.to.string() + " was undone."; }, false, "", "from",
                  nothing_to_bring_back, false},
        WorldCase{"old_drive_back_with_new_numbers_after_commit", MoveStep::OldFileCleared, 3,
                  [](const World& w) { return remounted(w.from); },
                  [](const World& w) { return "The game was moved to " + w.to.string() + "."; }, false, "", "to",
                  nothing_to_bring_back, true},
        WorldCase{"a_folder_with_another_mark_at_the_new_name_after_commit", MoveStep::Committed, 1,
                  [](const World& w) { return wrongly_marked_at(w.to); },
                  [](const World& w) {
                    return waits_for_new_after_commit(w, "a different folder is there now") + kLeftAlone +
                           "to finish the move.";
                  },
                  true, "to", "", [](const World& w) { back(w.to); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A record of the earlier launcher holds no identities: the start takes back only what bears
// the game's recorded size and time, deletes nothing and removes no folder, and says what it
// left alone.
TEST_F(CutMoveTest, ARecordWithoutIdentitiesSettlesWhereNothingCanBeLost) {
  test::write_installed_game(install_dir_.path(), kSixFiles);
  auto& first = start_engine();
  FolderMoveHooks hooks;
  int seen = 0;
  hooks.step = [&](MoveStep step) {
    if (step == MoveStep::FileMoved && ++seen == 3) throw Killed{};
  };
  EXPECT_THROW((void)change_install_folder(*first, target(), hooks), Killed);
  const std::string format_one = "{\"format\":1,\"phase\":\"moving\",\"from\":\"" + install_dir_.path().string() +
                                 "\",\"to\":\"" + target().string() + "\",\"made_target\":true}";
  write_file(home_ / "data/move.json", format_one);

  auto& next = start_engine();
  startup_job(next);
  expect_game_in(install_dir_.path());
  EXPECT_EQ(snapshot(*next).folder_note, "The move to " + target().string() + " was undone.");
  EXPECT_FALSE(fs::exists(home_ / "data/move.json"));
  EXPECT_TRUE(fs::is_directory(target())) << "an unproven folder is never removed";

  // A hand-written record naming a folder of the player's that holds a file at a game name.
  fs::remove_all(target());
  write_file(target() / "game.bin", "the player's own");
  write_file(home_ / "data/move.json", format_one);
  auto& last = start_engine();
  startup_job(last);
  expect_game_in(install_dir_.path());
  EXPECT_EQ(read_file(target() / "game.bin"), "the player's own");
  EXPECT_EQ(snapshot(*last).folder_note,
            "The move to " + target().string() + " was undone. " + target().string() +
                " holds 1 file at the game's names; it was left alone, as the move's record can't prove that "
                "folder is the new one.");
}

// A new move that replaces one waiting for a drive doesn't abandon what the first left there: the
// folder is remembered, and the first start that finds it back, proven by the move's mark,
// clears it.
TEST_F(CutMoveTest, ANewMoveRemembersWhatTheMoveItReplacesLeftAndAStartClearsItOnceBack) {
  test::write_installed_game(install_dir_.path(), kSixFiles);
  auto& first = start_engine();
  FolderMoveHooks hooks;
  hooks.mover.rename = [](const fs::path&, const fs::path&) {
    return std::make_error_code(std::errc::cross_device_link);
  };
  int seen = 0;
  hooks.step = [&](MoveStep step) {
    if (step == MoveStep::FileMoved && ++seen == 3) throw Killed{};
  };
  EXPECT_THROW((void)change_install_folder(*first, target(), hooks), Killed);
  (void)unplug(target());

  auto& next = start_engine();
  startup_job(next);
  expect_game_in(install_dir_.path());
  ASSERT_TRUE(fs::exists(home_ / "data/move.json")) << "it waits for the drive, the game playing meanwhile";
  const fs::path elsewhere = home_ / "elsewhere" / "Vantor";
  auto moved = change_install_folder(*next, elsewhere);
  ASSERT_TRUE(moved.has_value()) << moved.error();
  expect_game_in(elsewhere);
  EXPECT_FALSE(fs::exists(home_ / "data/move.json"));
  const auto listed = load_move_leftovers(move_leftovers_file(home_ / "data/move.json"));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed.front().folder, target());

  plug(target());
  ASSERT_TRUE(fs::exists(target() / "data/a.pak")) << "the first move's copies are back";
  auto& last = start_engine();
  startup_job(last);
  expect_game_in(elsewhere);
  EXPECT_FALSE(fs::exists(target())) << "the first move's folder is cleared, and it made the folder";
  EXPECT_TRUE(load_move_leftovers(move_leftovers_file(home_ / "data/move.json")).empty());
}

// The old folder turns read-only once the game is in the new one: the launcher points at the new
// folder, keeps the record and says what is left; the first start that can clears it.
TEST_F(CutMoveTest, AMoveThatCantClearTheOldFolderPlaysFromTheNewOneAndSaysWhatIsLeft) {
  test::write_installed_game(install_dir_.path(), kSixFiles);
  auto& first = start_engine();
  FolderMoveHooks hooks;
  hooks.mover.rename = [](const fs::path&, const fs::path&) {
    return std::make_error_code(std::errc::cross_device_link);
  };
  std::optional<test::ReadOnlyFolder> read_only;
  hooks.step = [&](MoveStep step) {
    if (step == MoveStep::Committed) read_only.emplace(install_dir_ / "data");
  };
  auto moved = change_install_folder(*first, target(), hooks);
  ASSERT_TRUE(read_only.has_value());
  if (!read_only->works()) GTEST_SKIP() << test::kNoReadOnlyFolder;
  ASSERT_TRUE(moved.has_value()) << moved.error();
  expect_game_in(target());
  EXPECT_TRUE(fs::exists(home_ / "data/move.json"));
  EXPECT_NE(snapshot(*first).folder_note.find(install_dir_.path().string() +
                                              " still holds 4 files that the move couldn't delete"),
            std::string::npos)
      << snapshot(*first).folder_note;
  EXPECT_FALSE(snapshot(*first).move_wait) << "nothing waits: the game is whole where it points";
  ASSERT_TRUE(snapshot(*first).move_wait_while_playing) << "the note offers the way out";
  EXPECT_EQ(snapshot(*first).move_wait_while_playing->why, SettledMove::WaitReason::LeftBehind);

  read_only->release();
  auto& next = start_engine();
  startup_job(next);
  expect_game_in(target());
  expect_nothing_in(install_dir_.path());
  EXPECT_FALSE(fs::exists(home_ / "data/move.json"));
  EXPECT_EQ(snapshot(*next).folder_note, "The game was moved to " + target().string() + ".");
}

// The drive the game was moved to is lost for good after the move's commit, with half the old
// folder cleared: the start waits for it and nothing installs meanwhile. The player's way out
// points the launcher at the old folder, and REPAIR fetches only the files missing there.
TEST_F(CutMoveTest, AFolderGoneForGoodIsGivenUpAndRepairFetchesOnlyWhatIsMissing) {
  serve_build("1.0", kSixFiles);
  auto& first = start_engine();
  sign_in_as(7, "access-one", "refresh-one");
  install_job(first, InstallMode::Install);
  ASSERT_EQ(snapshot(*first).screen, Screen::Ready);
  FolderMoveHooks hooks;
  hooks.mover.rename = [](const fs::path&, const fs::path&) {
    return std::make_error_code(std::errc::cross_device_link);
  };
  int seen = 0;
  hooks.step = [&](MoveStep step) {
    if (step == MoveStep::OldFileCleared && ++seen == 3) throw Killed{};
  };
  EXPECT_THROW((void)change_install_folder(*first, target(), hooks), Killed);
  fs::remove_all(target());

  const auto files_fetched = [this] {
    return std::ranges::count_if(service_.requests(),
                                 [](const test::RecordedRequest& r) { return r.path.starts_with("/files/"); });
  };
  auto& next = start_engine();
  sign_in_as(7, "access-two", "refresh-two");
  settle_interrupted_move(*next);
  const std::optional<MoveWait> wait = snapshot(*next).move_wait;
  ASSERT_TRUE(wait);
  EXPECT_EQ(wait->folder, target());
  EXPECT_EQ(wait->why, SettledMove::WaitReason::Missing);
  const std::ptrdiff_t before = files_fetched();
  install_job(next, InstallMode::Install);
  EXPECT_EQ(snapshot(*next).problem, wait->text);
  EXPECT_EQ(files_fetched(), before);

  give_up_waited_folder_job(next);
  const EngineState given_up = snapshot(*next);
  EXPECT_FALSE(given_up.move_wait);
  EXPECT_EQ(given_up.install_dir, install_dir_.path());
  // The move's own sentence names both folders.
  EXPECT_TRUE(given_up.folder_note.starts_with("The launcher forgot " + target().string())) << given_up.folder_note;
  EXPECT_TRUE(given_up.folder_note.contains(install_dir_.path().string())) << given_up.folder_note;
  EXPECT_EQ(given_up.screen, Screen::Update);
  ASSERT_TRUE(given_up.remote_build);
  EXPECT_EQ(given_up.remote_build->fetch_files, 3u);
  EXPECT_FALSE(fs::exists(home_ / "data/move.json"));

  install_job(next, InstallMode::Install);
  EXPECT_EQ(snapshot(*next).screen, Screen::Ready);
  EXPECT_EQ(files_fetched() - before, 3);
  expect_game_in(install_dir_.path());
  auto& last = start_engine();
  startup_job(last);
  EXPECT_FALSE(snapshot(*last).move_wait) << "no start waits for the folder again";
}

// The folder chooser makes the new folder under the default access list of the folder it picks
// from: a stranger's write on ~/games becomes theirs on the new folder too. The move closes that
// empty folder of the player's, as INSTALL closes its folder, and goes on: nothing the game makes
// there later is theirs to change. A folder that holds something is refused as it stands.
TEST_F(FolderJobs, AMoveClosesAnEmptyTargetThatAStrangersDefaultListOpensAndGoesOn) {
  test::write_installed_game(install_dir_.path(), kGame);
  fs::create_directories(home_ / "games");
  const std::string stranger_all = test::acl_for_user(test::kStrangerId, test::kAclAll, test::kAclAll);
  if (!test::set_acl(home_ / "games", test::AclKind::Default, stranger_all)) {
    GTEST_SKIP() << "the temporary folder's file system keeps no access lists";
  }
  fs::create_directory(home_ / "games/full");
  write_file(home_ / "games/full/notes.txt", "the player's");
  fs::create_directory(target());  // as the chooser makes it: 0777, the stranger's entry inherited
  ASSERT_FALSE(check_install_folder_private(target()).has_value());
  auto& engine = start_engine();

  const auto full = change_install_folder(*engine, home_ / "games/full");
  ASSERT_FALSE(full.has_value());
  EXPECT_TRUE(full.error().ends_with("Pick a folder of your own.")) << full.error();
  EXPECT_TRUE(test::has_acl(home_ / "games/full", test::AclKind::Default)) << "a folder that holds something stays";

  const auto moved = change_install_folder(*engine, target());
  ASSERT_TRUE(moved.has_value()) << moved.error();
  EXPECT_EQ(read_file(target() / "data/a.pak"), "aaaa");
  EXPECT_EQ(test::mode_of(target()), 0755u);
  EXPECT_FALSE(test::has_acl(target(), test::AclKind::Default));
  EXPECT_TRUE(check_install_folder_private(target()).has_value());
  EXPECT_EQ(log_lines_with("the folder " + target().string() + " was open to other users"), 1);
}

// The old folder can't be used once the game is in the new one, and never comes back as it was:
// the game plays from the new folder, and the move's note offers the way out instead of saying the
// same at every start. Given up, the old folder is listed; once it is usable again, a later start
// clears what the move left of the game there, and nothing of the player's.
TEST_F(CutMoveTest, AnOldFolderThatCantBeClearedAfterTheCommitHasAWayOut) {
  test::write_installed_game(install_dir_.path(), kSixFiles);
  write_file(install_dir_ / "saves/slot1.sav", "my save");
  auto& first = start_engine();
  FolderMoveHooks hooks;
  hooks.mover.rename = [](const fs::path&, const fs::path&) {
    return std::make_error_code(std::errc::cross_device_link);
  };
  hooks.step = [&](MoveStep step) {
    if (step == MoveStep::Committed) throw Killed{};
  };
  EXPECT_THROW((void)change_install_folder(*first, target(), hooks), Killed);
  fs::permissions(install_dir_.path(), fs::perms::all);  // open to every user: the launcher won't touch it

  auto& next = start_engine();
  startup_job(next);
  expect_game_in(target());
  const EngineState waiting = snapshot(*next);
  EXPECT_FALSE(waiting.move_wait) << "nothing waits on it: the game plays";
  ASSERT_TRUE(waiting.move_wait_while_playing);
  const MoveWait& wait = *waiting.move_wait_while_playing;
  EXPECT_EQ(wait.folder, install_dir_.path());
  EXPECT_EQ(wait.why, SettledMove::WaitReason::Refused);
  EXPECT_EQ(wait.game_if_given_up, target());
  EXPECT_TRUE(wait.cleared_if_back);
  EXPECT_EQ(waiting.folder_note, wait.text);
  EXPECT_TRUE(fs::exists(home_ / "data/move.json"));

  give_up_waited_folder_job(next);
  const EngineState given_up = snapshot(*next);
  EXPECT_FALSE(given_up.move_wait_while_playing);
  EXPECT_FALSE(given_up.move_wait);
  EXPECT_EQ(given_up.install_dir, target());
  EXPECT_TRUE(given_up.folder_note.contains("The launcher forgot its old folder " + install_dir_.path().string()))
      << given_up.folder_note;
  EXPECT_FALSE(fs::exists(home_ / "data/move.json"));
  auto& again = start_engine();
  startup_job(again);
  EXPECT_FALSE(snapshot(*again).move_wait_while_playing) << "no start says it again";
  EXPECT_TRUE(fs::exists(install_dir_ / "game.bin")) << "nothing is cleared while the folder is open to others";

  fs::permissions(install_dir_.path(), static_cast<fs::perms>(0755));
  auto& last = start_engine();
  startup_job(last);
  expect_game_in(target());
  for (const auto& [path, content] : kSixFiles) EXPECT_FALSE(fs::exists(install_dir_ / path)) << path;
  EXPECT_EQ(read_file(install_dir_ / "saves/slot1.sav"), "my save");
  EXPECT_TRUE(load_move_leftovers(move_leftovers_file(home_ / "data/move.json")).empty());
}

// The player's own files in the old folder stay there, and the outcome on PLAY names them, also
// when a start finishes a move a kill cut short after its commit.
TEST_F(CutMoveTest, AFinishedMoveNamesThePlayersFilesLeftInTheOldFolder) {
  test::write_installed_game(install_dir_.path(), kSixFiles);
  write_file(install_dir_ / "saves/slot1.sav", "my save");
  write_file(install_dir_ / "screenshots/shot-0001.png", "my picture");
  auto& first = start_engine();
  FolderMoveHooks hooks;
  int seen = 0;
  hooks.step = [&](MoveStep step) {
    if (step == MoveStep::OldFileCleared && ++seen == 2) throw Killed{};
  };
  EXPECT_THROW((void)change_install_folder(*first, target(), hooks), Killed);

  auto& next = start_engine();
  startup_job(next);
  expect_game_in(target());
  EXPECT_EQ(snapshot(*next).folder_note,
            "The game was moved to " + target().string() + ". The move left 2 files that aren't the game's in " +
                install_dir_.path().string() + ": saves/slot1.sav and screenshots/shot-0001.png.");
  EXPECT_EQ(read_file(install_dir_ / "saves/slot1.sav"), "my save");
  EXPECT_EQ(read_file(install_dir_ / "screenshots/shot-0001.png"), "my picture");
  for (const auto& [path, content] : kSixFiles) EXPECT_FALSE(fs::exists(install_dir_ / path)) << path;
}

// A kill while the move saved its record leaves the atomic write's temporary file beside it: the
// next start clears it with the move, and nothing else in the launcher's home.
TEST_F(CutMoveTest, AStartClearsTheTemporaryRecordAKilledMoveLeft) {
  test::write_installed_game(install_dir_.path(), kSixFiles);
  auto& first = start_engine();
  FolderMoveHooks hooks;
  hooks.step = [&](MoveStep step) {
    if (step == MoveStep::FileMoved) throw Killed{};
  };
  EXPECT_THROW((void)change_install_folder(*first, target(), hooks), Killed);
  // As a kill during the record's next save leaves it: the whole record, by a process now gone.
  fs::copy_file(home_ / "data/move.json", home_ / "data/move.json.tmp2147483647");
  write_file(home_ / "data/my-notes.json.tmp2147483647", "mine");

  auto& next = start_engine();
  startup_job(next);
  expect_game_in(install_dir_.path());
  EXPECT_FALSE(fs::exists(home_ / "data/move.json.tmp2147483647"));
  EXPECT_FALSE(fs::exists(home_ / "data/move.json"));
  EXPECT_EQ(read_file(home_ / "data/my-notes.json.tmp2147483647"), "mine");
}

// A move the player can't make leaves a line in the log saying why, as the player read it.
TEST_F(FolderJobs, EveryRefusedMoveIsLogged) {
  test::write_installed_game(install_dir_.path(), kGame);
  auto& engine = start_engine();
  engine->game_running.store(true);
  auto refused = change_install_folder(*engine, target());
  ASSERT_FALSE(refused.has_value());
  engine->game_running.store(false);
  auto inside = change_install_folder(*engine, install_dir_ / "sub");
  ASSERT_FALSE(inside.has_value());
  EXPECT_EQ(log_lines_with("the move to " + target().string() + " didn't happen: " + refused.error()), 1);
  EXPECT_EQ(log_lines_with(inside.error()), 1);
}

// A close during a copy: the copy ends as the window raises the flag, the job flag falls, and the
// record stays for the next start, which puts the game back.
TEST_F(FolderJobs, AMoveStopsWhenTheWindowClosesAndTheNextStartUndoesIt) {
  test::write_installed_game(install_dir_.path(), kSixFiles);
  auto& engine = start_engine();
  FolderMoveHooks hooks;
  hooks.mover.rename = [](const fs::path&, const fs::path&) {
    return std::make_error_code(std::errc::cross_device_link);
  };
  std::atomic<int> copies{0};
  hooks.mover.copy = [&](const fs::path& from, const fs::path& to, const std::atomic<bool>& stop) {
    if (++copies < 3) return real_file_mover().copy(from, to, stop);
    // A long copy: it goes on until the flag rises.
    while (!stop.load()) std::this_thread::yield();
    return std::expected<platform::EntryInfo, std::error_code>(
        std::unexpected(std::make_error_code(std::errc::operation_canceled)));
  };
  std::expected<void, std::string> result;
  std::thread move([&] { result = change_install_folder(*engine, target(), hooks); });
  while (copies.load() < 3) std::this_thread::yield();
  EXPECT_TRUE(snapshot(*engine).moving);
  EXPECT_EQ(snapshot(*engine).moving_to, target());
  EXPECT_FALSE(snapshot(*engine).move_cut_short);
  on_launcher_closing(*engine);
  move.join();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(copies.load(), 3);
  EXPECT_FALSE(engine->job_running.load());
  EXPECT_FALSE(snapshot(*engine).moving);
  EXPECT_TRUE(fs::exists(home_ / "data/move.json"));

  // What the window is shown while the start settles it: the record's target, as a move cut short.
  std::mutex watch;  // the notifier may be called from any thread
  std::shared_ptr<Engine>* settling = nullptr;
  std::vector<std::tuple<bool, fs::path, bool>> shown;
  auto& next = start_engine([&](LauncherEnv& env) {
    env.notifier = [&] {
      const std::scoped_lock lock(watch);
      if (settling == nullptr) return;
      const EngineState s = (*settling)->state.read();
      shown.emplace_back(s.moving, s.moving_to, s.move_cut_short);
    };
  });
  {
    const std::scoped_lock lock(watch);
    settling = &next;
  }
  settle_interrupted_move(*next);
  {
    const std::scoped_lock lock(watch);
    settling = nullptr;
  }
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.front(), std::make_tuple(true, target(), true));
  EXPECT_EQ(shown.back(), std::make_tuple(false, fs::path(), false));
  EXPECT_EQ(snapshot(*next).install_dir, install_dir_.path());
  EXPECT_EQ(snapshot(*next).folder_note, "The move to " + target().string() + " was undone.");
  EXPECT_FALSE(fs::exists(target()));
}

// The player's cancel during a move: the move is undone at once, without waiting for a start.
TEST_F(FolderJobs, AMoveCancelledWhileTheWindowStaysIsUndoneAtOnce) {
  test::write_installed_game(install_dir_.path(), kSixFiles);
  auto& engine = start_engine();
  FolderMoveHooks hooks;
  int moved = 0;
  hooks.step = [&](MoveStep step) {
    if (step == MoveStep::FileMoved && ++moved == 2) engine->cancel.store(true);
  };
  auto result = change_install_folder(*engine, target(), hooks);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "The move to " + target().string() + " was undone.");
  EXPECT_EQ(moved, 2);
  EXPECT_EQ(snapshot(*engine).install_dir, install_dir_.path());
  EXPECT_EQ(read_file(install_dir_ / "data/a.pak"), "aaaa");
  EXPECT_FALSE(fs::exists(target()));
  EXPECT_FALSE(fs::exists(home_ / "data/move.json"));
}

TEST_F(FolderJobs, SetFolderRefusesDuringAJobAndBadFolders) {
  auto& engine = start_engine();
  auto relative = set_install_folder(*engine, "games/Vantor");
  ASSERT_FALSE(relative.has_value());
  EXPECT_EQ(relative.error(), "Pick a full path (like " + example_install_path() + ").");

  engine->job_running.store(true);
  auto during_job = set_install_folder(*engine, target());
  ASSERT_FALSE(during_job.has_value());
  EXPECT_EQ(during_job.error(), "Wait for the download to finish, or cancel it first.");
  EXPECT_EQ(snapshot(*engine).settings.install_dir, install_dir_.path());
}

// The folder the player chose is made at once, as an install makes it (whatever the umask): a
// start that later finds nothing there knows it was taken away, never "not installed yet". Only
// that folder is made, in one that is there (as the folder dialog's choice always is): a typed
// path whose folders above are missing may name a drive that isn't connected. The default folder's
// missing folders are made, as its first install makes them.
TEST_F(FolderJobs, AChosenFolderIsMadeAtOnce) {
  auto& engine = start_engine();
  const test::ScopedUmask umask(002);
  const auto refused = set_install_folder(*engine, target());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), target().parent_path().string() + " isn't there, so the launcher won't make " +
                                 target().string() + ". Pick a folder inside one that is there.");
  EXPECT_FALSE(fs::exists(target().parent_path()));
  EXPECT_EQ(snapshot(*engine).install_dir, install_dir_.path());

  fs::create_directory(target().parent_path());
  ASSERT_TRUE(set_install_folder(*engine, target()).has_value());
  ASSERT_TRUE(fs::is_directory(target()));
  EXPECT_EQ(test::mode_of(target()), 0755u);
  EXPECT_EQ(snapshot(*engine).install_dir, target());
  // One that is there is left as it is.
  fs::permissions(target(), fs::perms::owner_all);
  ASSERT_TRUE(set_install_folder(*engine, target()).has_value());
  EXPECT_EQ(test::mode_of(target()), 0700u);

  const fs::path fallback = home_ / "share" / "Programs" / "Vantor";
  auto& with_default = start_engine([&](LauncherEnv& env) { env.default_install_dir = fallback; });
  ASSERT_TRUE(set_install_folder(*with_default, fallback).has_value());
  EXPECT_TRUE(fs::is_directory(fallback));
}

TEST_F(FolderJobs, ClearCacheFreesTheCacheAndFetchesTheDocumentAgain) {
  service_.answer_json("GET", "/v1/launcher", 200, json::Value::object());
  write_file(home_ / "data" / "remote.json", "{}");
  write_file(home_ / "data" / "tmp" / "launcher-2.0.new", std::string(2048, 'n'));
  auto& engine = start_engine();

  engine->job_running.store(true);
  auto during_job = clear_cache(engine);
  ASSERT_FALSE(during_job.has_value());
  EXPECT_EQ(during_job.error(), "Wait for the download to finish, or cancel it first.");
  EXPECT_TRUE(fs::exists(home_ / "data" / "tmp" / "launcher-2.0.new"));
  engine->job_running.store(false);

  auto cleared = clear_cache(engine);
  ASSERT_TRUE(cleared.has_value()) << cleared.error();
  EXPECT_EQ(*cleared, "Cache cleared \u00b7 2 KB freed");
  EXPECT_FALSE(fs::exists(home_ / "data" / "tmp" / "launcher-2.0.new"));
  EXPECT_EQ(log_lines_with("cache cleared (2048 bytes)"), 1);
  join_workers();
  EXPECT_GE(requests_to("/v1/launcher"), 1u);
}

}  // namespace folder_jobs_test
}  // namespace vantor
