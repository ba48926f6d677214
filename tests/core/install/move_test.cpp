#include "core/install/move.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/files/signed.h"
#include "core/install/download.h"
#include "core/install/install.h"
#include "core/install/install_folder.h"
#include "platform/file_copy.h"
#include "support/installed_game.h"
#include "support/read_only_folder.h"
#include "support/stranger.h"
#include "support/temp_dir.h"

namespace vantor {
namespace move_test {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

const test::GameFiles kGame = {{"game.bin", "the game itself"}, {"data/a.pak", "aaaa"}, {"data/sub/b.pak", "bbbbbbbb"}};

ino_t inode_of(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A folder on /dev/shm when that is another file system than the temporary folder's.
class OtherFileSystemDir {
 public:
  OtherFileSystemDir() {
    std::string templ = "/dev/shm/vantor-test-XXXXXX";
    if (::mkdtemp(templ.data()) != nullptr) path_ = templ;
  }
  ~OtherFileSystemDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  // Empty when there is no such place.
  [[nodiscard]] fs::path usable_beside(const fs::path& other) const {
    struct stat a {
    }, b{};
    if (path_.empty() || ::stat(path_.c_str(), &a) != 0 || ::stat(other.c_str(), &b) != 0 || a.st_dev == b.st_dev) {
      return {};
    }
    return path_;
  }

 private:
  fs::path path_;
};

class FolderMoveTest : public testing::Test {
 protected:
  void SetUp() override { recorded = test::write_installed_game(current, kGame); }

  FolderMove move_to(const fs::path& target, std::optional<std::uint64_t> free = std::nullopt) const {
    return FolderMove{.current = current,
                      .target = target,
                      .record = record_file,
                      .free_space = [free](const fs::path&) { return free; },
                      .headroom = 64};
  }

  // The game is complete in `folder` and the next quick check there fetches nothing.
  void expect_game_in(const fs::path& folder) const {
    for (const auto& [path, content] : kGame) EXPECT_EQ(read_file(folder / path), content) << path;
    const InstallState state = load_install_state(folder);
    EXPECT_EQ(state.files.size(), kGame.size());
    const InstallPlan plan = plan_install_work(folder, test::manifest_of(state), state);
    EXPECT_TRUE(plan.fetch.empty() && plan.check.empty());
  }

  TempDir temp;
  fs::path current = temp / "games" / "Vantor";
  fs::path record_file = temp / "data" / "move.json";
  InstallState recorded;
};

TEST_F(FolderMoveTest, OnOneFileSystemFilesAreRenamedWithoutASpaceCheck) {
  const fs::path target = temp / "new place" / "Vantor";
  const ino_t before = inode_of(current / "data/sub/b.pak");

  auto result = move_install_files(move_to(target, /*free=*/0));
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->result, FolderMoveResult::Moved);
  expect_game_in(target);
  EXPECT_EQ(inode_of(target / "data/sub/b.pak"), before);
  EXPECT_EQ(read_file(kept_file_list_path(target)), "{\"list\":1}");
  EXPECT_FALSE(fs::exists(current));
  EXPECT_TRUE(fs::exists(temp / "games"));
}

TEST_F(FolderMoveTest, ToAnotherFileSystemFilesAreCopiedAndTheOldFolderRemoved) {
  OtherFileSystemDir other;
  const fs::path base = other.usable_beside(temp.path());
  if (base.empty()) GTEST_SKIP() << "no second file system here";
  const fs::path target = base / "Vantor";

  auto result = move_install_files(move_to(target, /*free=*/1 << 30));
  ASSERT_TRUE(result.has_value()) << result.error();
  expect_game_in(target);
  EXPECT_FALSE(fs::exists(current));
}

TEST_F(FolderMoveTest, ToAnotherFileSystemWithoutRoomIsRefusedAndTheNewFolderRemoved) {
  OtherFileSystemDir other;
  const fs::path base = other.usable_beside(temp.path());
  if (base.empty()) GTEST_SKIP() << "no second file system here";
  const fs::path target = base / "Vantor";

  auto result = move_install_files(move_to(target, /*free=*/20 + 64));  // 27 bytes recorded, 64 headroom
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Not enough space there: 27 B needed, 84 B free.");
  EXPECT_FALSE(fs::exists(target));
  expect_game_in(current);
}

struct RefusalCase {
  const char* name;
  std::function<fs::path(const fs::path& temp, const fs::path& current)> target;
  const char* text;
};

class FolderMoveRefusal : public FolderMoveTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(FolderMoveRefusal, LeavesTheInstallAlone) {
  const fs::path target = GetParam().target(temp.path(), current);
  auto result = move_install_files(move_to(target, 1 << 30));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), GetParam().text);
  expect_game_in(current);
  EXPECT_EQ(load_install_state(current), recorded);
}

const char* const kInside = "Pick a folder that isn't inside the current one.";
const char* const kNotEmpty = "That folder isn't empty. Pick an empty or new folder.";

INSTANTIATE_TEST_SUITE_P(
    Cases, FolderMoveRefusal,
    testing::Values(RefusalCase{"subfolder", [](auto&, const fs::path& c) { return c / "sub"; }, kInside},
                    RefusalCase{"containing_folder", [](auto&, const fs::path& c) { return c.parent_path(); }, kInside},
                    RefusalCase{"same_folder", [](auto&, const fs::path& c) { return c; }, kInside},
                    RefusalCase{"same_folder_trailing_slash",
                                [](auto&, const fs::path& c) { return fs::path(c.string() + "/"); }, kInside},
                    RefusalCase{"one_hidden_file",
                                [](const fs::path& t, auto&) {
                                  write_file(t / "full" / ".hidden", "");
                                  return t / "full";
                                },
                                kNotEmpty},
                    RefusalCase{"a_file",
                                [](const fs::path& t, auto&) {
                                  write_file(t / "plain", "");
                                  return t / "plain";
                                },
                                kNotEmpty},
                    RefusalCase{"cannot_be_created",
                                [](const fs::path& t, auto&) {
                                  write_file(t / "plain", "");
                                  return t / "plain" / "Vantor";
                                },
                                "That folder can't be created (Not a directory)."}),
    [](const auto& info) { return std::string(info.param.name); });

// Containment is judged on the folders themselves: the player's own link may lead into the
// install folder under another name.
TEST_F(FolderMoveTest, AFolderInsideTheCurrentOneReachedThroughALinkIsRefused) {
  fs::create_directory_symlink(current, temp / "shortcut");
  for (const fs::path& target : {temp / "shortcut" / "sub", temp / "shortcut" / "new" / "deeper"}) {
    auto result = move_install_files(move_to(target, 1 << 30));
    ASSERT_FALSE(result.has_value()) << target;
    EXPECT_EQ(result.error(), kInside);
  }
  fs::create_directory_symlink(temp / "games", temp / "around");
  auto around = move_install_files(move_to(temp / "around", 1 << 30));
  ASSERT_FALSE(around.has_value());
  EXPECT_EQ(around.error(), kInside);
  expect_game_in(current);
  EXPECT_FALSE(fs::exists(current / "sub"));
}

// A cancelled update's partial downloads don't hold the old folder back: the new folder's state
// lists none, and the old folder goes whole.
TEST_F(FolderMoveTest, PartialDownloadsOfACancelledUpdateGoWithTheOldFolder) {
  write_file(current / "data" / "new.pak.part", "half");
  write_file(current / "data" / "new.pak.part.meta", "{}");
  InstallState state = recorded;
  state.parts.insert("data/new.pak");
  ASSERT_TRUE(save_install_state(state, current).has_value());

  ASSERT_TRUE(move_install_files(move_to(temp / "new", 1 << 30)).has_value());
  expect_game_in(temp / "new");
  EXPECT_TRUE(load_install_state(temp / "new").parts.empty());
  EXPECT_FALSE(fs::exists(current));
}

// A sentence names the player's path, never the descriptor the move holds the folder by.
TEST_F(FolderMoveTest, ASentenceNamesThePlayersPath) {
  fs::remove_all(current / "data" / "sub");
  fs::create_directory_symlink(temp.path(), current / "data" / "sub");
  auto result = move_install_files(move_to(temp / "new", 1 << 30));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().find("/proc/self/fd"), std::string::npos) << result.error();
  EXPECT_NE(result.error().find(current.string()), std::string::npos) << result.error();
}

// A link at a listed name is no file of the game: the move carries nothing through it, neither
// renamed nor copied, and the game stays whole in the old folder, the link too.
TEST_F(FolderMoveTest, ALinkAtAListedNameIsNeverCarried) {
  write_file(temp / "elsewhere.pak", "bbbbbbbb");
  fs::remove(current / "data/sub/b.pak");
  fs::create_symlink(temp / "elsewhere.pak", current / "data/sub/b.pak");
  for (const bool copies : {false, true}) {
    SCOPED_TRACE(copies ? "copied" : "renamed");
    FolderMove move = move_to(temp / "new", 1 << 30);
    if (copies) {
      move.hooks.mover.rename = [](const fs::path&, const fs::path&) {
        return std::make_error_code(std::errc::cross_device_link);
      };
    }
    auto result = move_install_files(move);
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().find("data/sub/b.pak"), std::string::npos) << result.error();
    EXPECT_TRUE(fs::is_symlink(current / "data/sub/b.pak"));
    EXPECT_EQ(read_file(temp / "elsewhere.pak"), "bbbbbbbb");
    EXPECT_EQ(read_file(current / "data/a.pak"), "aaaa");
    EXPECT_FALSE(fs::exists(temp / "new")) << "the folder the move made, and the folders in it, are gone";
    EXPECT_FALSE(fs::exists(record_file));
  }
}

// What the old folder holds that isn't the game's (the player's saves, screenshots) stays there,
// and the move's sentence names it: a few by name, the rest counted, a name's control characters
// shown as '?'.
TEST_F(FolderMoveTest, TheSentenceNamesThePlayersFilesLeftInTheOldFolder) {
  const struct {
    const char* name;
    std::vector<std::string> files;
    std::string said;
  } cases[] = {
      {"none", {}, "The game was moved to {new}."},
      {"a save",
       {"saves/slot1.sav"},
       "The game was moved to {new}. The move left 1 file that isn't the game's in "
       "{old}: saves/slot1.sav."},
      {"a save and two screenshots",
       {"saves/slot1.sav", "screenshots/b.png", "screenshots/a.png"},
       "The game was moved to {new}. The move left 3 files that aren't the game's in {old}: saves/slot1.sav, "
       "screenshots/a.png and screenshots/b.png."},
      {"more than are named",
       {"z.txt", "saves/slot1.sav", "screenshots/b.png", "screenshots/a.png", "data/mine\n.cfg"},
       "The game was moved to {new}. The move left 5 files that aren't the game's in {old}: data/mine?.cfg, "
       "saves/slot1.sav, screenshots/a.png and 2 more."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path target = temp / "new";
    std::error_code ec;
    fs::remove_all(target, ec);
    fs::remove_all(current, ec);
    recorded = test::write_installed_game(current, kGame);
    std::string said = c.said;
    for (const std::string& file : c.files) write_file(current / file, "the player's");
    said.replace(said.find("{new}"), 5, target.string());
    if (const auto at = said.find("{old}"); at != std::string::npos) said.replace(at, 5, current.string());

    auto result = move_install_files(move_to(target, 1 << 30));
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->text, said);
    expect_game_in(target);
    EXPECT_EQ(fs::exists(current), !c.files.empty());
    for (const auto& [path, content] : kGame) EXPECT_FALSE(fs::exists(current / path)) << path;
  }
}

// The move's mark is a record like the others: never written through a link at `.vantor`, so a
// move from a folder whose records stand behind one is refused before any file moves.
TEST_F(FolderMoveTest, TheMarkIsNeverWrittenThroughALinkAtTheRecordsFolder) {
  const fs::path elsewhere = temp / "records-elsewhere";
  fs::rename(launcher_folder(current), elsewhere);
  fs::create_directory_symlink(elsewhere, launcher_folder(current));
  auto result = move_install_files(move_to(temp / "new", 1 << 30));
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().find("couldn't be recorded"), std::string::npos) << result.error();
  EXPECT_FALSE(fs::exists(elsewhere / kMoveMarkName));
  EXPECT_EQ(read_file(current / "data/a.pak"), "aaaa");
  EXPECT_FALSE(fs::exists(temp / "new"));
  EXPECT_FALSE(fs::exists(record_file));
}

TEST_F(FolderMoveTest, AnEmptyExistingFolderIsTaken) {
  fs::create_directories(temp / "empty");
  ASSERT_TRUE(move_install_files(move_to(temp / "empty")).has_value());
  expect_game_in(temp / "empty");
}

TEST_F(FolderMoveTest, NothingRecordedTouchesNothing) {
  fs::remove(install_state_path(current));
  auto result = move_install_files(move_to(temp / "new"));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->result, FolderMoveResult::NothingRecorded);
  EXPECT_FALSE(fs::exists(temp / "new"));
  EXPECT_TRUE(fs::exists(current / "game.bin"));
}

// Moves where renames work only for the first file and copies fail or come up short: whatever
// was moved goes back, and the game stays playable in the old folder.
struct FaultCase {
  const char* name;
  std::function<std::expected<platform::EntryInfo, std::error_code>(const fs::path& from, const fs::path& to,
                                                                    const std::atomic<bool>& stop)>
      copy;
  const char* text;
};

class FolderMoveFault : public FolderMoveTest, public testing::WithParamInterface<FaultCase> {};

TEST_P(FolderMoveFault, PutsTheGameBack) {
  const fs::path target = temp / "new";
  FolderMove move = move_to(target, 1 << 30);
  // The first file (data/a.pak) is renamed, and may be renamed back; every other rename fails.
  move.hooks.mover.rename = [&](const fs::path& from, const fs::path& to) {
    if (from.filename() == "a.pak") return real_file_mover().rename(from, to);
    return std::make_error_code(std::errc::cross_device_link);
  };
  move.hooks.mover.copy = GetParam().copy;

  auto result = move_install_files(move);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), GetParam().text);
  expect_game_in(current);
  EXPECT_EQ(load_install_state(current), recorded);
  EXPECT_FALSE(fs::exists(target)) << "the move made it, and it holds nothing of the game";
  EXPECT_FALSE(fs::exists(record_file));
}

std::expected<platform::EntryInfo, std::error_code> half_copy(const fs::path& from, const fs::path& to,
                                                              const std::atomic<bool>&) {
  std::string content = read_file(from);
  write_file(to, content.substr(0, content.size() / 2));
  return std::unexpected(std::make_error_code(std::errc::no_space_on_device));
}

std::expected<platform::EntryInfo, std::error_code> short_copy(const fs::path& from, const fs::path& to,
                                                               const std::atomic<bool>&) {
  std::string content = read_file(from);
  write_file(to, content.substr(0, content.size() / 2));
  return *platform::look_at(to);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FolderMoveFault,
    testing::Values(FaultCase{"copy_fails_half_way", half_copy,
                              "data/sub/b.pak couldn't be copied (No space left on device). The game is still in "
                              "the old folder."},
                    FaultCase{"copy_comes_up_short", short_copy,
                              "data/sub/b.pak didn't copy completely. The game is still in the old folder."}),
    [](const auto& info) { return std::string(info.param.name); });

// Across file systems each file is copied beside its place and renamed into it once whole, so that
// no partial copy ever stands at a game's name, and bears its original's time: the new folder's
// records are the old ones.
TEST_F(FolderMoveTest, ACopyIsMadeBesideItsPlaceAndBearsItsOriginalsTime) {
  const fs::path target = temp / "new";
  FolderMove move = move_to(target, 1 << 30);
  move.hooks.mover.rename = [](const fs::path&, const fs::path&) {
    return std::make_error_code(std::errc::cross_device_link);
  };
  std::vector<fs::path> copies;
  move.hooks.mover.copy = [&](const fs::path& from, const fs::path& to, const std::atomic<bool>& stop) {
    copies.push_back(to);
    fs::path place = to;
    place.replace_extension();
    EXPECT_EQ(to.extension(), ".moving");
    EXPECT_FALSE(fs::exists(place)) << "nothing at the game's name while it copies";
    return platform::copy_file_stoppable(from, to, stop);
  };
  ASSERT_TRUE(move_install_files(move).has_value());
  EXPECT_EQ(copies.size(), kGame.size());
  expect_game_in(target);
  EXPECT_EQ(load_install_state(target).files, recorded.files);
  for (const fs::path& copy : copies) EXPECT_FALSE(fs::exists(copy));
}

// What the move couldn't delete or put back counts: the record stays, and the next start tries
// again once the folder lets it.
TEST_F(FolderMoveTest, WhatTheMoveCouldntDeleteKeepsItsRecordForTheNextStart) {
  struct Case {
    const char* name;
    MoveStep step;
    int nth;
    bool old_folder;  // the old folder's data turns read-only (else the new folder's)
    bool moved;
  };
  for (const Case& c : {Case{.name = "clearing the old folder",
                       .step = MoveStep::Committed,
                       .nth = 1,
                       .old_folder = true,
                       .moved = true},
                        Case{.name = "undoing a failed move",
                        .step = MoveStep::FileMoved,
                        .nth = 1,
                        .old_folder = false,
                        .moved = false}}) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove_all(current, ec);
    fs::remove_all(temp / "new", ec);
    recorded = test::write_installed_game(current, kGame);
    const fs::path target = temp / "new";
    FolderMove move = move_to(target, 1 << 30);
    move.hooks.mover.rename = [](const fs::path&, const fs::path&) {
      return std::make_error_code(std::errc::cross_device_link);
    };
    std::optional<test::ReadOnlyFolder> read_only;
    int seen = 0;
    move.hooks.step = [&](MoveStep step) {
      if (step == c.step && ++seen == c.nth) read_only.emplace((c.old_folder ? current : target) / "data");
    };
    auto result = move_install_files(move);
    ASSERT_TRUE(read_only.has_value());
    if (!read_only->works()) GTEST_SKIP() << test::kNoReadOnlyFolder;
    if (c.moved) {
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_EQ(result->result, FolderMoveResult::LeftBehind);
      expect_game_in(target);
    } else {
      ASSERT_FALSE(result.has_value());
      expect_game_in(current);
    }
    const auto record = load_move_record(record_file);
    ASSERT_TRUE(record.has_value()) << "the record stays while anything of the move is left";
    EXPECT_EQ(record->phase, c.moved ? MoveRecord::Phase::Moved : MoveRecord::Phase::Moving);

    read_only->release();
    const auto settled = settle_folder_move(record_file);
    ASSERT_TRUE(settled.has_value());
    EXPECT_EQ(settled->outcome, c.moved ? SettledMove::Outcome::Finished : SettledMove::Outcome::Undone)
        << settled->text;
    expect_game_in(c.moved ? target : current);
    EXPECT_FALSE(fs::exists(c.moved ? current : target));
    forget_move_record(record_file);
  }
}

// A stop raised during a copy ends the move at once; the record says where it stopped.
TEST_F(FolderMoveTest, AStopRaisedDuringACopyEndsTheMoveAndKeepsItsRecord) {
  const fs::path target = temp / "new";
  FolderMove move = move_to(target, 1 << 30);
  std::atomic<bool> stop{false};
  move.stop = &stop;
  int copies = 0;
  move.hooks.mover.rename = [](const fs::path&, const fs::path&) {
    return std::make_error_code(std::errc::cross_device_link);
  };
  move.hooks.mover.copy = [&](const fs::path& from, const fs::path& to, const std::atomic<bool>& seen) {
    if (++copies == 2) stop.store(true);  // as a closing window raises it
    return platform::copy_file_stoppable(from, to, seen);
  };

  auto result = move_install_files(move);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->result, FolderMoveResult::Stopped);
  EXPECT_EQ(copies, 2) << "no file after the stop";
  const auto record = load_move_record(record_file);
  ASSERT_TRUE(record.has_value());
  // The folders as the move held them, by identity and by the marks left in them: the settle
  // acts on nothing else.
  EXPECT_EQ(*record, (MoveRecord{.phase = MoveRecord::Phase::Moving,
                                 .from = current,
                                 .to = target,
                                 .made_target = true,
                                 .from_identity = *platform::folder_identity(current),
                                 .to_identity = *platform::folder_identity(target),
                                 .from_mark = record->from_mark,
                                 .to_mark = record->to_mark}));
  EXPECT_EQ(record->from_mark.size(), 32U);
  EXPECT_NE(record->from_mark, record->to_mark);
  EXPECT_EQ(read_file(current / ".vantor/move-mark"), record->from_mark);
  EXPECT_EQ(read_file(target / ".vantor/move-mark"), record->to_mark);
  expect_game_in(current);

  // Forgetting the record takes the marks with it.
  forget_move_record(record_file);
  EXPECT_FALSE(fs::exists(record_file));
  EXPECT_FALSE(fs::exists(current / ".vantor/move-mark"));
  EXPECT_FALSE(fs::exists(target / ".vantor/move-mark"));
}

TEST(MoveRecordFile, ReadsWhatWasSavedAndDeletesWhatItCantRead) {
  TempDir temp;
  const fs::path file = temp / "data" / "move.json";
  const MoveRecord record{
      .phase = MoveRecord::Phase::Moved, .from = "/a/b \"quoted\"", .to = "/c", .made_target = true};
  ASSERT_TRUE(save_move_record(record, file).has_value());
  EXPECT_EQ(load_move_record(file), record);
  // Identities as large as a file system gives them, and a record of an earlier launcher without.
  const MoveRecord identified{.from = "/a",
                              .to = "/b",
                              .from_identity = platform::FolderIdentity{.device = 1ULL << 40, .inode = ~0ULL},
                              .to_identity = platform::FolderIdentity{.device = 7, .inode = 9}};
  ASSERT_TRUE(save_move_record(identified, file).has_value());
  EXPECT_EQ(load_move_record(file), identified);
  // With the marks the move left in its folders.
  MoveRecord marked = identified;
  marked.from_mark = "00112233445566778899aabbccddeeff";
  marked.to_mark = "ffeeddccbbaa99887766554433221100";
  ASSERT_TRUE(save_move_record(marked, file).has_value());
  EXPECT_EQ(load_move_record(file), marked);
  // Before any mark was written, and with a folder the player gave up.
  MoveRecord starting = marked;
  starting.phase = MoveRecord::Phase::Starting;
  starting.to_given_up = true;
  ASSERT_TRUE(save_move_record(starting, file).has_value());
  EXPECT_EQ(load_move_record(file), starting);
  write_file(file, "{\"format\":1,\"phase\":\"moved\",\"from\":\"/a\",\"to\":\"/b\",\"made_target\":true}");
  EXPECT_EQ(load_move_record(file),
            (MoveRecord{.phase = MoveRecord::Phase::Moved, .from = "/a", .to = "/b", .made_target = true}));

  for (const char* text : {"{\"format\":1,\"phase\":\"gone\",\"from\":\"/a\",\"to\":\"/b\",\"made_target\":false}",
                           "{\"format\":1,\"phase\":\"moved\",\"from\":\"a\",\"to\":\"/b\",\"made_target\":false}",
                           "{\"format\":1,\"phase\":\"mov",
                           "{\"format\":2,\"phase\":\"moved\",\"from\":\"/a\",\"to\":\"/b\",\"made_target\":false,"
                           "\"to_mark\":\"not hex\"}"}) {
    SCOPED_TRACE(text);
    write_file(file, text);
    EXPECT_EQ(load_move_record(file), std::nullopt);
    EXPECT_FALSE(fs::exists(file));
  }
  EXPECT_EQ(load_move_record(file), std::nullopt);
}

TEST(MoveLeftovers, ListsEachFolderOnceAndDropsTheOldestBeyondItsRoom) {
  TempDir temp;
  const fs::path record = temp / "data" / "move.json";
  const fs::path file = move_leftovers_file(record);
  EXPECT_TRUE(load_move_leftovers(file).empty());
  auto mark = [](int n) { return std::string(30, '0') + (n < 10 ? "0" : "") + std::to_string(n); };
  for (int n = 0; n < 20; ++n) {
    remember_move_leftover(record,
                           {.folder = "/games/" + std::to_string(n), .mark = mark(n), .made_by_launcher = true});
    remember_move_leftover(record,
                           {.folder = "/games/" + std::to_string(n), .mark = mark(n), .made_by_launcher = true});
  }
  remember_move_leftover(record, {.folder = "/games/unmarked"});  // nothing could ever prove it
  const std::vector<MoveLeftover> listed = load_move_leftovers(file);
  ASSERT_EQ(listed.size(), 16u);
  EXPECT_EQ(listed.front(), (MoveLeftover{.folder = "/games/4", .mark = mark(4), .made_by_launcher = true}));
  EXPECT_EQ(listed.back().folder, "/games/19");

  for (const std::string& text : {"{\"format\":1,\"folders\":[{\"folder\":\"games\",\"mark\":\"" +
                                      std::string(32, '0') + "\",\"made_by_launcher\":true}]}",
                                  std::string("{\"format\":1,\"folders\":[{\"folder\":\"/g\",\"mark\":\"x\","
                                              "\"made_by_launcher\":true}]}"),
                                  std::string("[")}) {
    SCOPED_TRACE(text);
    write_file(file, text);
    EXPECT_TRUE(load_move_leftovers(file).empty());
  }
  ASSERT_TRUE(save_move_leftovers({}, file).has_value());
  EXPECT_FALSE(fs::exists(file));
}

// A missing target in a shared folder whose sticky bit lets anyone add a name (as /tmp): the
// folder check passes it, and a stranger's link to a folder of theirs may appear at the name
// before the move makes it.
class StickyParentMove : public FolderMoveTest {
 protected:
  void SetUp() override {
    if (!test::can_play_stranger()) GTEST_SKIP() << test::kNoStranger;
    FolderMoveTest::SetUp();
    test::make_sticky_share(temp.path(), shared, theirs);
  }

  // What landed in the stranger's folder, which the launcher never made.
  [[nodiscard]] std::size_t entries_of_theirs() const {
    return static_cast<std::size_t>(
        std::distance(fs::recursive_directory_iterator(theirs), fs::recursive_directory_iterator()));
  }

  const fs::path shared = temp / "shared";
  const fs::path theirs = temp / "theirs";
  const fs::path target = shared / "Vantor";
};

TEST_F(StickyParentMove, AStrangersLinkPutAtTheMissingFoldersNameAfterTheCheckIsRefused) {
  ASSERT_TRUE(check_install_folder_private(target).has_value());
  // The step between the engine's check and the move: the stranger's link at the folder's name.
  fs::create_directory_symlink(theirs, target);
  test::give_to_stranger(target);

  auto result = move_install_files(move_to(target, 1 << 30));
  ASSERT_FALSE(result.has_value());
  const platform::FolderRefusal link{.reason = platform::FolderRefusal::Reason::LinkOfOther, .folder = target};
  EXPECT_EQ(result.error(), folder_refusal_text(link, FolderUse::Game));
  EXPECT_EQ(entries_of_theirs(), 0u);
  expect_game_in(current);
  EXPECT_FALSE(fs::exists(record_file));
}

// The race itself, without a debugger: the stranger puts the link in place the moment the check
// has passed, while the move starts. Whichever comes first, the game's files land only in a
// folder the launcher made.
TEST_F(StickyParentMove, RacingTheMoveWithAStrangersLinkNeverLeadsAFileIntoTheStrangersFolder) {
  constexpr int kTries = 40;
  int moved = 0;
  int refused = 0;
  int tries_with_entries_of_theirs = 0;
  for (int i = 0; i < kTries; ++i) {
    SCOPED_TRACE(i);
    std::error_code ec;
    fs::remove_all(target, ec);
    fs::remove_all(current, ec);
    fs::remove(record_file, ec);
    test::write_installed_game(current, kGame);
    ASSERT_TRUE(check_install_folder_private(target).has_value());

    test::StrangerLink link(theirs, target);
    link.release();
    auto result = move_install_files(move_to(target, 1 << 30));
    const bool link_made = link.made();

    const std::size_t landed = entries_of_theirs();
    EXPECT_EQ(landed, 0u);
    if (landed > 0) {
      ++tries_with_entries_of_theirs;
      for (const auto& entry : fs::directory_iterator(theirs)) fs::remove_all(entry.path());
    }
    if (result) {
      EXPECT_FALSE(link_made) << "the launcher's folder came first";
      EXPECT_FALSE(fs::is_symlink(target));
      expect_game_in(target);
      ++moved;
    } else {
      EXPECT_TRUE(link_made) << result.error();
      expect_game_in(current);
      ++refused;
    }
  }
  std::cout << "sticky-folder race of a move, " << kTries << " tries: " << moved
            << " moved into the launcher's folder, " << refused << " refused at the stranger's link, "
            << tries_with_entries_of_theirs << " with entries in the stranger's folder\n";
}

}  // namespace move_test
}  // namespace vantor
