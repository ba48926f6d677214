#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/crash.h"
#include "core/files/install_state.h"
#include "core/files/signed.h"
#include "core/install/download.h"
#include "core/install/fetch.h"
#include "core/install/install.h"
#include "core/install/install_folder.h"
#include "core/install/workers.h"
#include "platform/process.h"
#include "run_fixture.h"
#include "support/access_list.h"
#include "support/eventually.h"
#include "support/exfat_drive.h"
#include "support/fake_service.h"
#include "support/installed_game.h"
#include "support/log_mark.h"
#include "support/stranger.h"
#include "support/temp_dir.h"

namespace vantor {
namespace install_run_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::BuildFile;
using test::content_of;
using test::digests_of;
using test::InstallRunTest;

const std::vector<BuildFile> kBuild1{
    {.path = "bin/vantor", .content = content_of(300'000, 'a'), .exec = true},
    {.path = "data/base.pak", .content = content_of(9 * 1024 * 1024 + 5, 'b')},
    {.path = "data/maps/arena.pak", .content = content_of(70'000, 'c')},
    {.path = "data/old.txt", .content = "old"},
    {.path = "readme.txt", .content = "hello"},
};

TEST_F(InstallRunTest, AFreshInstallReachesReadyWithEveryFileVerified) {
  publish("1.0.0", kBuild1);
  const InstallOutcome outcome = run();
  ASSERT_TRUE(std::holds_alternative<outcome::Ready>(outcome)) << outcome_text(outcome);
  const auto& ready = std::get<outcome::Ready>(outcome);
  EXPECT_EQ(ready.version, "1.0.0");
  EXPECT_EQ(ready.files_fetched, kBuild1.size());
  expect_installed(kBuild1, "1.0.0");
  const InstallState state = load_install_state(install);
  EXPECT_NE(state.installed_at, 0);
  EXPECT_EQ(state.last_full_check, state.installed_at);
  EXPECT_EQ(state.launch, "bin/vantor");
  struct stat st {};
  ASSERT_EQ(::stat((install / "bin/vantor").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  auto p = job.lock();
  EXPECT_EQ(p->files_done, kBuild1.size());
  EXPECT_EQ(p->listed_files, kBuild1.size());
  EXPECT_EQ(p->done_bytes, p->total_bytes);
  // Rows list the files being repaired: a first pass has none, whatever the size of the build.
  EXPECT_TRUE(p->files.empty());
  EXPECT_EQ(count_in_log("job ended: ready, build 1.0.0 (5 files / "), 1u);
}

// A folder the player chose may be on a drive that isn't connected: the run makes no folder above
// it (nothing lands on the disk beneath a mount point), only the folder itself when the one above
// it is there. The launcher's default folder gets every missing folder on its way.
TEST_F(InstallRunTest, AChosenFolderGetsNoFolderMadeAboveIt) {
  publish("1.0.0", kBuild1);
  const fs::path drive = dir.path() / "media" / "Games";
  InstallRequest r = request();
  r.install_dir = drive / "Vantor";
  r.parents_must_exist = true;
  const InstallOutcome refused = install_or_update(r, InstallMode::Install);
  ASSERT_TRUE(std::holds_alternative<outcome::DiskError>(refused)) << outcome_text(refused);
  EXPECT_EQ(std::get<outcome::DiskError>(refused).text,
            drive.string() + " isn't there now, so nothing is installed in " + r.install_dir.string() +
                ": the game may be on a drive that isn't connected. Connect it and try again, or pick another "
                "install folder in SETTINGS.");
  EXPECT_FALSE(fs::exists(dir.path() / "media"));
  EXPECT_EQ(token_requests, 0);
  r.install_dir = drive / "Vantor/";
  EXPECT_TRUE(std::holds_alternative<outcome::DiskError>(install_or_update(r, InstallMode::Install)));
  EXPECT_FALSE(fs::exists(dir.path() / "media"));

  fs::create_directories(drive);
  EXPECT_TRUE(std::holds_alternative<outcome::Ready>(install_or_update(r, InstallMode::Install)));
  r.install_dir = dir.path() / "elsewhere" / "deep" / "Vantor";
  r.parents_must_exist = false;
  EXPECT_TRUE(std::holds_alternative<outcome::Ready>(install_or_update(r, InstallMode::Install)));
}

TEST_F(InstallRunTest, ABugInADownloadWorkerEndsTheRunWithAPlainSentenceAndLogsItsText) {
  publish("1.0.0", kBuild1);
  const test::LogMark mark;
  InstallRequest r = request();
  r.controls.move_file = [](const fs::path&, const fs::path&) -> std::error_code {
    throw std::out_of_range("map::at");
  };
  const InstallOutcome outcome = install_or_update(r, InstallMode::Install);
  ASSERT_TRUE(std::holds_alternative<outcome::DiskError>(outcome)) << outcome_text(outcome);
  EXPECT_EQ(std::get<outcome::DiskError>(outcome).text, kInternalFaultText);
  EXPECT_TRUE(mark.logged(" ERROR the launcher hit a bug and has to close: map::at\n")) << mark.since();
}

TEST_F(InstallRunTest, AnUpdateFetchesOnlyChangedFilesAndRemovesWhatLeftTheBuild) {
  publish("1.0.0", kBuild1);
  ASSERT_TRUE(std::holds_alternative<outcome::Ready>(run()));
  const std::size_t before = file_requests();
  const std::int64_t installed_at = load_install_state(install).installed_at;

  // 1.0.1: arena changes, old.txt leaves, readme.txt turns into a folder, a new file appears.
  std::vector<BuildFile> build2{kBuild1[0],
                                kBuild1[1],
                                {.path = "data/maps/arena.pak", .content = content_of(70'000, 'x')},
                                {.path = "readme.txt/en.txt", .content = "hello again"},
                                {.path = "data/new.bin", .content = content_of(1'000, 'n')}};
  publish("1.0.1", build2);
  clock.advance(3600s);
  const InstallOutcome outcome = run();
  ASSERT_TRUE(std::holds_alternative<outcome::Ready>(outcome)) << outcome_text(outcome);
  const auto& ready = std::get<outcome::Ready>(outcome);
  EXPECT_EQ(ready.files_fetched, 3u);
  EXPECT_EQ(ready.files_removed, 2u);
  EXPECT_EQ(file_requests() - before, 3u);
  expect_installed(build2, "1.0.1");
  EXPECT_FALSE(fs::exists(install / "data/old.txt"));
  EXPECT_EQ(count_in_log("removed data/old.txt (no longer in the build)"), 1u);
  EXPECT_EQ(count_in_log("removed readme.txt (no longer in the build)"), 1u);
  const InstallState state = load_install_state(install);
  EXPECT_EQ(state.installed_at, installed_at) << "an update keeps the first install's time";

  // And back: the folder turns into a file again.
  std::vector<BuildFile> build3 = kBuild1;
  publish("1.0.2", build3);
  const InstallOutcome back = run();
  ASSERT_TRUE(std::holds_alternative<outcome::Ready>(back)) << outcome_text(back);
  expect_installed(build3, "1.0.2");
  EXPECT_FALSE(fs::exists(install / "data/new.bin"));
}

TEST_F(InstallRunTest, VerifyFindsAChangedAndAMissingFileAndRepairsOnlyThose) {
  publish("1.0.0", kBuild1);
  ASSERT_TRUE(std::holds_alternative<outcome::Ready>(run()));
  const std::size_t before = file_requests();

  // Same length and time, other content: only the full check can see it.
  const fs::path arena = install / "data/maps/arena.pak";
  const auto mtime = fs::last_write_time(arena);
  test::write_file(arena, content_of(70'000, 'z'));
  fs::last_write_time(arena, mtime);
  fs::remove(install / "readme.txt");

  EXPECT_TRUE(std::holds_alternative<outcome::Ready>(run(InstallMode::Install)));
  EXPECT_EQ(file_requests() - before, 1u) << "the quick check only sees the missing file";
  test::write_file(arena, content_of(70'000, 'z'));
  fs::last_write_time(arena, mtime);
  fs::remove(install / "readme.txt");

  const InstallOutcome outcome = run(InstallMode::Verify);
  ASSERT_TRUE(std::holds_alternative<outcome::Ready>(outcome)) << outcome_text(outcome);
  EXPECT_EQ(std::get<outcome::Ready>(outcome).files_fetched, 2u);
  EXPECT_EQ(file_requests() - before, 3u);
  expect_installed(kBuild1, "1.0.0");
  EXPECT_GE(count_in_log("data/maps/arena.pak: damaged on disk"), 1u);
}

// Every listed file's last-write time, moved by `by`.
void shift_times(const fs::path& install, const std::vector<BuildFile>& files, std::chrono::seconds by) {
  for (const auto& f : files) fs::last_write_time(install / f.path, fs::last_write_time(install / f.path) + by);
}

// Byte-for-byte right files that the quick check can't vouch for (their times changed, their
// records lost, the game copied by hand) are read, by the check VERIFY FILES runs, and kept with a
// new record: nothing is downloaded for them, in any of the ways a player gets there.
TEST_F(InstallRunTest, ExactFilesThatArentAsRecordedAreReadNotFetched) {
  publish("1.0.0", kBuild1);
  ASSERT_TRUE(std::holds_alternative<outcome::Ready>(run()));
  const fs::path original = install;
  const struct {
    const char* name;
    std::function<void()> arrange;
  } cases[] = {
      {"every file's time changed (a restore, a sync tool)", [&] { shift_times(install, kBuild1, 3600s); }},
      {"the records deleted by hand", [&] { fs::remove_all(install / ".vantor"); }},
      {"the game copied by hand to another folder (new times, records copied along)",
       [&] {
         install = dir.path() / "copy";
         fs::copy(original, install, fs::copy_options::recursive);
         shift_times(install, kBuild1, 60s);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    install = original;
    c.arrange();
    clock.advance(3600s);
    const std::size_t before = file_requests();
    const InstallOutcome outcome = run();
    ASSERT_TRUE(std::holds_alternative<outcome::Ready>(outcome)) << outcome_text(outcome);
    EXPECT_EQ(std::get<outcome::Ready>(outcome).files_fetched, 0u);
    EXPECT_EQ(file_requests(), before);
    expect_installed(kBuild1, "1.0.0");
    // Read as VERIFY FILES reads, and recorded anew: the next quick check trusts every file.
    EXPECT_EQ(job.lock()->files_scanned, kBuild1.size());
    const InstallState state = load_install_state(install);
    EXPECT_EQ(plan_install_work(install,
                                check_kept_file_list(install, SigningTrust{.trusted_keys = built_in_trusted_keys()},
                                                     "linux", LoopbackHttp::Refused)
                                    ->manifest,
                                state)
                  .fine.size(),
              kBuild1.size());
    EXPECT_EQ(state.last_full_check, clock.unix_seconds()) << "every file was read";
  }
  install = original;

  // Only what proves wrong is fetched: a file of its size with other bytes (read), a short file and
  // a missing one (fetched unread); the rest, their times changed, are read and kept.
  shift_times(install, kBuild1, 60s);
  test::write_file(install / "data/maps/arena.pak", content_of(70'000, 'q'));
  test::write_file(install / "readme.txt", "hell");
  fs::remove(install / "data/old.txt");
  const std::size_t before = file_requests();
  const InstallOutcome mixed = run();
  ASSERT_TRUE(std::holds_alternative<outcome::Ready>(mixed)) << outcome_text(mixed);
  EXPECT_EQ(std::get<outcome::Ready>(mixed).files_fetched, 3u);
  EXPECT_EQ(file_requests() - before, 3u);
  expect_installed(kBuild1, "1.0.0");
  EXPECT_EQ(count_in_log("data/maps/arena.pak: damaged on disk"), 1u);
  EXPECT_EQ(count_in_log("readme.txt: damaged on disk"), 0u) << "a short file is fetched unread";
  EXPECT_EQ(count_in_log("read before fetching: 2 of 3 proved right, 1 to fetch"), 1u);
}

// The quick check sends to be read only the files that one read can prove: the player's own plain
// files at their listed sizes, with no record or one of the list's checksums. The rest of what
// doesn't match is fetched unread.
TEST(QuickCheck, ReadsFirstOnlyWhatOneReadCanProve) {
  const test::TempDir dir;
  const fs::path game = dir.path() / "Vantor";
  const test::GameFiles files{{"as-recorded", "a"}, {"time-changed", "bb"}, {"no-record", "ccc"},
                              {"short", "dddd"},    {"updated", "eeeee"},   {"missing", "f"},
                              {"link", "gg"},       {"folder", "hhh"},      {"linked/inside", "iiii"},
                              {"theirs", "jjjjj"}};
  InstallState state = test::write_installed_game(game, files);
  const Manifest manifest = test::manifest_of(state);
  fs::last_write_time(game / "time-changed", fs::last_write_time(game / "time-changed") + 1h);
  state.files.erase("no-record");
  test::write_file(game / "short", "ddd");
  state.files["updated"].sha256 = std::string(64, 'b');  // the record names another build's bytes
  fs::remove(game / "missing");
  fs::rename(game / "link", dir.path() / "link-target");
  fs::create_symlink(dir.path() / "link-target", game / "link");
  fs::remove(game / "folder");
  fs::create_directory(game / "folder");
  fs::rename(game / "linked", dir.path() / "linked-target");
  fs::create_directory_symlink(dir.path() / "linked-target", game / "linked");
  const bool stranger = test::can_play_stranger();
  if (stranger) test::give_to_stranger(game / "theirs");

  const InstallPlan plan = plan_install_work(game, manifest, state);
  const auto paths = [](const std::vector<const ManifestFile*>& entries) {
    std::vector<std::string> out;
    for (const ManifestFile* f : entries) out.push_back(f->path);
    return out;
  };
  EXPECT_EQ(paths(plan.check), (std::vector<std::string>{"no-record", "time-changed"}));
  EXPECT_EQ(plan.check_bytes, 5u);
  std::vector<std::string> fetched{"folder", "link", "linked/inside", "missing", "short", "updated"};
  if (stranger) fetched.insert(fetched.begin() + 5, "theirs");
  EXPECT_EQ(paths(plan.fetch), fetched);
  EXPECT_EQ(plan.fine, (std::vector<std::string>(stranger ? std::vector<std::string>{"as-recorded"}
                                                          : std::vector<std::string>{"as-recorded", "theirs"})));
}

// A long list is judged in parts side by side: the plan is the same as one thread's, in list order.
TEST(QuickCheck, ALongListKeepsItsOrder) {
  const test::TempDir dir;
  const fs::path game = dir.path() / "Vantor";
  test::GameFiles files;
  for (int i = 0; i < 9'000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "d%02d/f%05d", i % 7, i);
    files.emplace_back(name, std::string(1 + i % 3, 'x'));
  }
  InstallState state = test::write_installed_game(game, files);
  const Manifest manifest = test::manifest_of(state);
  std::vector<std::string> fine;
  std::vector<std::string> check;
  std::vector<std::string> fetch;
  std::uint64_t check_bytes = 0;
  for (std::size_t i = 0; i < manifest.files.size(); ++i) {
    const ManifestFile& f = manifest.files[i];
    if (i % 5 == 0) {
      fs::remove(game / f.path);
      fetch.push_back(f.path);
    } else if (i % 3 == 0) {
      state.files[f.path].mtime.nanos += 1;
      check.push_back(f.path);
      check_bytes += f.size;
    } else {
      fine.push_back(f.path);
    }
  }
  InstallPlan plan = plan_install_work(game, manifest, state);
  EXPECT_TRUE(plan.remove.empty());
  // A record of a file that left the build: the plan names it.
  state.files["d00/old"] = state.files.begin()->second;
  EXPECT_EQ(plan_install_work(game, manifest, state).remove, std::vector<std::string>{"d00/old"});
  state.files.erase("d00/old");
  plan = plan_install_work(game, manifest, state);
  const auto paths = [](const std::vector<const ManifestFile*>& entries) {
    std::vector<std::string> out;
    for (const ManifestFile* f : entries) out.push_back(f->path);
    return out;
  };
  EXPECT_EQ(plan.fine, fine);
  EXPECT_EQ(paths(plan.check), check);
  EXPECT_EQ(paths(plan.fetch), fetch);
  EXPECT_EQ(plan.check_bytes, check_bytes);
}

TEST_F(InstallRunTest, AFileDamagedOnceIsFetchedAgainAndThreeTimesIsGivenUp) {
  for (int damaged_arrivals : {1, 3}) {
    SCOPED_TRACE(damaged_arrivals);
    std::error_code ec;
    fs::remove_all(install, ec);
    publish("1.0.0", kBuild1);
    auto served = std::make_shared<std::atomic<int>>(0);
    const std::string good = kBuild1[2].content;
    host.on("GET", "/files/1.0.0/data/maps/arena.pak",
            [served, good, damaged_arrivals](const test::FakeRequest&, httplib::Response& res) {
              const bool damaged = served->fetch_add(1) < damaged_arrivals;
              res.set_content(damaged ? content_of(good.size(), 'q') : good, "application/octet-stream");
            });
    const InstallOutcome outcome = run();
    // The one file fetched again has the only row.
    const FileRows rows = job.read().files;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].path, "data/maps/arena.pak");
    EXPECT_EQ(rows[0].state, damaged_arrivals < 3 ? RowState(row_state::Fixed{}) : RowState(row_state::Failed{3}));
    if (damaged_arrivals < 3) {
      ASSERT_TRUE(std::holds_alternative<outcome::Ready>(outcome)) << outcome_text(outcome);
      expect_installed(kBuild1, "1.0.0");
      EXPECT_EQ(served->load(), 2);
    } else {
      ASSERT_TRUE(std::holds_alternative<outcome::Damaged>(outcome)) << outcome_text(outcome);
      const auto& files = std::get<outcome::Damaged>(outcome).files;
      ASSERT_EQ(files.size(), 1u);
      EXPECT_EQ(files[0].path, "data/maps/arena.pak");
      EXPECT_EQ(files[0].attempts, 3u);
      EXPECT_EQ(files[0].got.sha256, digests_of(content_of(good.size(), 'q')).sha256);
      EXPECT_EQ(load_install_state(install).status, InstallStatus::Updating);
      EXPECT_EQ(load_install_state(install).files.size(), kBuild1.size() - 1);
      EXPECT_EQ(count_in_log("data/maps/arena.pak: arrived damaged (download 3 of 3)"), 1u);
      EXPECT_EQ(count_in_log("job ended: 1 file(s) still damaged: data/maps/arena.pak"), 1u);
    }
  }
}

TEST_F(InstallRunTest, AHostThatStopsAnsweringIsWaitedForWithGrowingDelays) {
  publish("1.0.0", kBuild1);
  // The list answers, every file fails until the sixth wait, then the files come.
  auto failing = std::make_shared<std::atomic<bool>>(true);
  for (const auto& f : kBuild1) {
    const std::string content = f.content;
    host.on("GET", "/files/1.0.0/" + f.path, [failing, content](const test::FakeRequest&, httplib::Response& res) {
      if (failing->load()) {
        res.status = 503;
        return;
      }
      res.set_content(content, "application/octet-stream");
    });
  }
  clock.on_sleep([&](test::ManualClock&) {
    if (job.lock()->attempt == 6) failing->store(false);
  });
  const InstallOutcome outcome = run();
  ASSERT_TRUE(std::holds_alternative<outcome::Ready>(outcome)) << outcome_text(outcome);
  for (const auto& [t, delay] : std::vector<std::pair<int, const char*>>{
           {2, "5s"}, {3, "10s"}, {4, "20s"}, {5, "40s"}, {6, "60s"}, {7, "60s"}}) {
    EXPECT_EQ(count_in_log("server not answering (The download server answered 503); try " + std::to_string(t) +
                           " in " + delay),
              1u)
        << t;
  }
  EXPECT_GE(clock.slept(), 195s);
}

TEST_F(InstallRunTest, CancelEndsARetryWaitAtOnce) {
  publish("1.0.0", kBuild1);
  host.on("GET", "/files/1.0.0/bin/vantor", [](const test::FakeRequest&, httplib::Response& res) { res.status = 503; });
  clock.on_sleep([&](test::ManualClock&) { cancel = true; });
  const InstallOutcome outcome = run();
  EXPECT_TRUE(std::holds_alternative<outcome::Cancelled>(outcome)) << outcome_text(outcome);
  EXPECT_LE(clock.slept(), 50ms);
  EXPECT_EQ(load_install_state(install).status, InstallStatus::Updating);
}

TEST_F(InstallRunTest, TooLittleSpaceAndRefusalsEndTheRunBeforeAnythingIsWritten) {
  publish("1.0.0", kBuild1);
  std::uint64_t total = 0;
  for (const auto& f : kBuild1) total += f.content.size();

  platform.free_space = [&](const fs::path&) { return std::optional<std::uint64_t>(total + platform.headroom - 1); };
  InstallOutcome outcome = run();
  ASSERT_TRUE(std::holds_alternative<outcome::NoSpace>(outcome)) << outcome_text(outcome);
  EXPECT_EQ(std::get<outcome::NoSpace>(outcome).need, total + platform.headroom);
  EXPECT_FALSE(fs::exists(install_state_path(install)));

  platform.free_space = [&](const fs::path&) { return std::optional<std::uint64_t>(total + platform.headroom); };
  token_refusal = RenewalError{.kind = RenewalError::Kind::Refused, .text = "Downloads are switched off."};
  outcome = run();
  EXPECT_EQ(outcome, InstallOutcome(outcome::Refused{.text = "Downloads are switched off."}));

  token_refusal.reset();
  game_running = true;
  EXPECT_EQ(run(), InstallOutcome(outcome::GameRunning{}));
}

// What stands at a path: a file's bytes, a link's target, or a folder, with its last-write time.
std::map<std::string, std::string> entries_under(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string relative = entry.path().lexically_relative(folder).generic_string();
    const auto type = entry.symlink_status().type();
    std::string& seen = out[relative];
    if (type == fs::file_type::symlink) {
      seen = "link to " + fs::read_symlink(entry.path()).string();
      continue;
    }
    seen = type == fs::file_type::directory ? "folder" : test::read_file(entry.path());
    seen += " @" + std::to_string(entry.last_write_time().time_since_epoch().count());
  }
  return out;
}

// A link where the game has a file or a folder (a folder moved to another drive and linked back,
// a file linked to a copy) is removed, the link itself, and the files of its place are fetched into
// the game's own folder, by the quick check and by the full one alike. What it led to stays as it
// was, even where it holds the very files the build lists.
TEST_F(InstallRunTest, ALinkInAListedPlaceIsReplacedByTheGamesOwnFilesAndWhatItLedToIsLeftAlone) {
  struct Case {
    const char* name;
    const char* place;         // the listed file or folder the link takes the place of
    bool moved_there = false;  // the link leads to the game's own files moved elsewhere, times kept
    InstallMode mode = InstallMode::Install;
    std::set<std::string> fetched;
  };
  const Case cases[] = {
      {.name = "a file's name, a link to a copy elsewhere",
       .place = "bin/vantor",
       .moved_there = true,
       .fetched = {"bin/vantor"}},
      {.name = "a file's name, a link leading nowhere", .place = "readme.txt", .fetched = {"readme.txt"}},
      {.name = "a folder on the way, the quick check",
       .place = "data",
       .moved_there = true,
       .fetched = {"data/base.pak", "data/maps/arena.pak", "data/old.txt"}},
      {.name = "a folder on the way, the full check",
       .place = "data",
       .moved_there = true,
       .mode = InstallMode::Verify,
       .fetched = {"data/base.pak", "data/maps/arena.pak", "data/old.txt"}},
      {.name = "a folder deeper on the way",
       .place = "data/maps",
       .moved_there = true,
       .mode = InstallMode::Verify,
       .fetched = {"data/maps/arena.pak"}},
  };
  publish("1.0.0", kBuild1);
  ASSERT_TRUE(std::holds_alternative<outcome::Ready>(run()));
  const auto kept = check_kept_file_list(install, SigningTrust{.trusted_keys = built_in_trusted_keys()}, "linux",
                                         LoopbackHttp::Refused);
  ASSERT_TRUE(kept.has_value()) << kept.error();
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path elsewhere = dir.path() / ("elsewhere-" + std::to_string(++row));
    fs::create_directories(elsewhere);
    const fs::path place = install / c.place;
    const fs::path target = elsewhere / place.filename();
    if (c.moved_there) fs::rename(place, target);
    if (!c.moved_there) fs::remove(place);
    fs::create_symlink(target, place);
    const auto before = entries_under(elsewhere);

    // The start-up's quick check offers the fetch the run then makes.
    std::set<std::string> planned;
    for (const ManifestFile* file : plan_install_work(install, kept->manifest, load_install_state(install)).fetch) {
      planned.insert(file->path);
    }
    EXPECT_EQ(planned, c.fetched);

    const std::size_t requests = file_requests();
    const std::string removed =
        std::string(c.place) + ": removed the link that stood in the place of the game's " +
        (c.place == std::string_view("bin/vantor") || c.place == std::string_view("readme.txt") ? "file" : "folder") +
        " (what it led to is left as it is)";
    const std::size_t logged = count_in_log(removed);
    const InstallOutcome outcome = run(c.mode);
    ASSERT_TRUE(std::holds_alternative<outcome::Ready>(outcome)) << outcome_text(outcome);
    EXPECT_EQ(std::get<outcome::Ready>(outcome).files_fetched, c.fetched.size());
    EXPECT_EQ(file_requests() - requests, c.fetched.size());
    EXPECT_EQ(count_in_log(removed), logged + 1);
    EXPECT_FALSE(fs::is_symlink(place));
    EXPECT_EQ(entries_under(elsewhere), before);
    expect_installed(kBuild1, "1.0.0");
  }
  EXPECT_EQ(count_in_log("path refused"), 0u);
}

// Another user's entry at a listed name is theirs, whatever it holds: REPAIR, VERIFY FILES and an
// update each stop on it with the page that offers to set it aside, before any of its bytes is
// read, and nothing of it is replaced, changed or deleted, nor fetched over.
TEST_F(InstallRunTest, AnotherUsersEntryAtAListedNameStopsEveryRunAndStaysAsItIs) {
  if (!test::can_play_stranger()) GTEST_SKIP() << test::kNoStranger;
  const std::string arena = kBuild1[2].content;
  struct Case {
    const char* name;
    std::function<void(const fs::path& place)> arrange;  // the stranger's entry at `place`
    OpenFinding::Kind kind = OpenFinding::Kind::TheirFile;
  };
  const auto their_file = [](std::string bytes) {
    return [bytes](const fs::path& place) {
      fs::remove(place);
      test::write_file(place, bytes);
      test::give_to_stranger(place);
    };
  };
  std::string first_bytes_changed = arena;
  first_bytes_changed.replace(0, 5, "THEIR");
  const Case cases[] = {
      {"the same bytes", their_file(arena)},
      {"the listed size, its first bytes changed", their_file(first_bytes_changed)},
      {"five bytes appended", their_file(arena + "12345")},
      {"unreadable to the player",
       [&](const fs::path& place) {
         their_file(first_bytes_changed)(place);
         ASSERT_EQ(::chmod(place.c_str(), 0600), 0);
       }},
      {"a link of theirs",
       [this](const fs::path& place) {
         fs::remove(place);
         fs::create_symlink(dir.path() / "their-arena.pak", place);
         test::give_to_stranger(place);
       },
       OpenFinding::Kind::TheirLink},
  };
  const std::vector<BuildFile> build2{
      kBuild1[0], kBuild1[1], {.path = "data/maps/arena.pak", .content = content_of(70'001, 'z')}};
  enum class Run { Repair, VerifyFiles, Update };
  int row = 0;
  for (const Case& c : cases) {
    for (const Run kind : {Run::Repair, Run::VerifyFiles, Run::Update}) {
      SCOPED_TRACE(std::string(c.name) + (kind == Run::Repair        ? ", REPAIR"
                                          : kind == Run::VerifyFiles ? ", VERIFY FILES"
                                                                     : ", an update that changes it"));
      install = dir.path() / ("Vantor-" + std::to_string(++row));
      publish("1.0.0", kBuild1);
      ASSERT_TRUE(std::holds_alternative<outcome::Ready>(run()));
      const fs::path place = install / "data/maps/arena.pak";
      c.arrange(place);
      struct stat before {};
      ASSERT_EQ(::lstat(place.c_str(), &before), 0);
      const std::string bytes = fs::is_symlink(place) ? fs::read_symlink(place).string() : test::read_file(place);
      if (kind == Run::Update) publish("2.0.0", build2);
      const std::size_t requests = file_requests();

      const InstallOutcome outcome = run(kind == Run::VerifyFiles ? InstallMode::Verify : InstallMode::Install);
      const auto* stopped = std::get_if<outcome::DiskError>(&outcome);
      ASSERT_NE(stopped, nullptr) << outcome_text(outcome);
      EXPECT_EQ(stopped->finding.kind, c.kind) << stopped->text;
      EXPECT_EQ(stopped->finding.place, "data/maps/arena.pak");
      EXPECT_EQ(stopped->finding.owner, "nobody");
      EXPECT_TRUE(stopped->finding.can_set_aside);
      EXPECT_NE(stopped->text.find("SET IT ASIDE"), std::string::npos) << stopped->text;
      EXPECT_EQ(load_install_state(install).open_to_others, stopped->finding) << "kept for PLAY";
      EXPECT_EQ(file_requests(), requests);
      struct stat after {};
      ASSERT_EQ(::lstat(place.c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_uid, test::kStrangerId);
      EXPECT_EQ(after.st_mode, before.st_mode);
      EXPECT_EQ(fs::is_symlink(place) ? fs::read_symlink(place).string() : test::read_file(place), bytes);
      EXPECT_FALSE(fs::exists(part_path(place)));
    }
  }
}

// A file that other users could write in may be held open for writing by one of them already, and a
// descriptor outlives any change of access: whichever run closes it (VERIFY FILES, or REPAIR's quick
// check), a new file of its bytes takes its place, so that what they write through a descriptor
// opened before reaches nothing the game reads. Listed files' bytes are proven, so nothing is
// fetched for them; the player's own file (a save) keeps its bytes.
TEST_F(InstallRunTest, AFileOthersCouldWriteInIsReplacedSoADescriptorHeldOpenReachesNothing) {
  const auto everyone = [](const fs::path& file) { ASSERT_EQ(::chmod(file.c_str(), 0666), 0); };
  const auto access_list = [](const fs::path& file) {
    ASSERT_TRUE(test::set_acl(
        file, test::AclKind::Access,
        test::acl_for_user(test::kStrangerId, test::kAclRead | test::kAclWrite, test::kAclRead | test::kAclWrite)))
        << std::strerror(errno);
  };
  struct Case {
    const char* name;
    const char* place;
    std::function<void(const fs::path&)> open_it;
    InstallMode mode;
  };
  const Case cases[] = {
      {"a listed file everyone may write in, VERIFY FILES", "data/maps/arena.pak", everyone, InstallMode::Verify},
      {"a listed file everyone may write in, REPAIR", "data/maps/arena.pak", everyone, InstallMode::Install},
      {"a listed program with another user's access list entry, VERIFY FILES", "bin/vantor", access_list,
       InstallMode::Verify},
      {"a listed file with another user's access list entry, REPAIR", "readme.txt", access_list, InstallMode::Install},
      {"the player's own save everyone may write in, REPAIR", "data/save.dat", everyone, InstallMode::Install},
      {"the player's own save with another user's access list entry, VERIFY FILES", "data/save.dat", access_list,
       InstallMode::Verify},
  };
  publish("1.0.0", kBuild1);
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    install = dir.path() / ("Vantor-" + std::to_string(++row));
    ASSERT_TRUE(std::holds_alternative<outcome::Ready>(run()));
    const fs::path place = install / c.place;
    const auto listed = std::ranges::find(kBuild1, std::string_view(c.place), &BuildFile::path);
    if (listed == kBuild1.end()) test::write_file(place, "the player's own save");
    const std::string bytes = test::read_file(place);
    ASSERT_NO_FATAL_FAILURE(c.open_it(place));
    const int writer = ::open(place.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0) << std::strerror(errno);
    struct stat before {};
    ASSERT_EQ(::stat(place.c_str(), &before), 0);
    const std::size_t requests = file_requests();

    const InstallOutcome outcome = run(c.mode);
    ASSERT_TRUE(std::holds_alternative<outcome::Ready>(outcome)) << outcome_text(outcome);
    EXPECT_EQ(file_requests(), requests) << "its bytes are copied, not fetched";
    // The writer goes on writing, as it could after a change of access.
    EXPECT_EQ(::pwrite(writer, "THEIRS", 6, 0), 6);
    ::close(writer);
    EXPECT_EQ(test::read_file(place), bytes);
    struct stat after {};
    ASSERT_EQ(::stat(place.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    if (listed != kBuild1.end()) {
      EXPECT_EQ(after.st_mode & 07777, listed->exec ? 0755u : 0644u);
    } else {
      EXPECT_EQ(after.st_mode & 022, 0u) << "its owner keeps every right, nobody else may write";
    }
    EXPECT_FALSE(test::has_acl(place, test::AclKind::Access));
    EXPECT_FALSE(fs::exists(part_path(place)));
    const InstallState state = load_install_state(install);
    EXPECT_TRUE(state.parts.empty());
    EXPECT_EQ(state.open_to_others, OpenFinding{});
    // The next quick check finds it as recorded, with nothing left to close.
    const test::LogMark mark;
    ASSERT_TRUE(std::holds_alternative<outcome::Ready>(run()));
    EXPECT_EQ(mark.count("quick check: 5 of 5 files fine, 0 to fetch"), 1);
    EXPECT_EQ(mark.count("took its place"), 0);
  }
}

TEST_F(InstallRunTest, WorkersMeetingAnExpiredTokenRenewItOnce) {
  std::vector<BuildFile> small;
  for (int i = 0; i < 12; ++i)
    small.push_back({.path = "f" + std::to_string(i) + ".bin", .content = content_of(5'000, 'a' + i)});
  publish("1.0.0", small);
  // The first token is refused by the file host; the renewed one is taken.
  for (const auto& f : small) {
    const std::string content = f.content;
    host.on("GET", "/files/1.0.0/" + f.path, [content](const test::FakeRequest& req, httplib::Response& res) {
      if (req.request.header("Authorization") == "Bearer dl-token-1") {
        res.status = 401;
        return;
      }
      res.set_content(content, "application/octet-stream");
    });
  }
  const InstallOutcome outcome = run();
  ASSERT_TRUE(std::holds_alternative<outcome::Ready>(outcome)) << outcome_text(outcome);
  EXPECT_EQ(token_requests, 2);
  EXPECT_EQ(count_in_log("the download token ran out; asking for a new one"), 1u);
}

// Serves `content` with ranges, closing the connection once byte `stop_at` of the file is sent.
test::FakeService::Handler cut_at(std::string content, std::size_t stop_at) {
  return [content, stop_at](const test::FakeRequest&, httplib::Response& res) {
    res.set_content_provider(content.size(), "application/octet-stream",
                             [content, stop_at](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               if (offset >= stop_at) return false;
                               const std::size_t n = std::min({length, stop_at - offset, std::size_t{16384}});
                               return sink.write(content.data() + offset, n);
                             });
  };
}

template <class Files>
std::vector<std::string> paths_of(const Files& files) {
  std::vector<std::string> out;
  for (const ManifestFile* f : files) out.push_back(f->path);
  return out;
}

// What one download pass shares with its workers, over the build `test` published, with every
// file queued in the list's order; the test runs the workers itself.
struct OnePass {
  OnePass(InstallRunTest& test, const std::vector<BuildFile>& build)
      : request(test.request()), fetched(fetch_signed_file_list(request).value()) {
    for (const auto& f : build) destinations.emplace(f.path, test.install / f.path);
    for (const ManifestFile& f : fetched.manifest.files) shared.queue.push_back(&f);
  }

  const InstallRequest request;
  const FetchedFileList fetched;
  DestinationMap destinations;
  InstallState state;
  RunShared shared{request, fetched.manifest, destinations, state, fetched.token};
};

TEST_F(InstallRunTest, TheFirstWorkerTakesTheQueueInOrderAndTheOthersOnlySmallFiles) {
  platform.small_file_limit = 4'096;
  const std::vector<BuildFile> build{
      {.path = "big1.pak", .content = content_of(20'000, 'a')}, {.path = "s1.txt", .content = content_of(100, 'b')},
      {.path = "big2.pak", .content = content_of(20'000, 'c')}, {.path = "s2.txt", .content = content_of(4'096, 'd')},
      {.path = "s3.txt", .content = content_of(300, 'e')},
  };
  publish("1.0.0", build);
  OnePass pass(*this, build);
  RunShared& shared = pass.shared;
  const InstallState& state = pass.state;

  download_worker(shared, 1);
  EXPECT_EQ(paths_of(shared.finished), (std::vector<std::string>{"s1.txt", "s2.txt", "s3.txt"}));
  EXPECT_EQ(paths_of(shared.queue), (std::vector<std::string>{"big1.pak", "big2.pak"}));
  EXPECT_EQ(state.files.size(), 3u);
  EXPECT_TRUE(state.parts.empty());

  // Large files only: another worker ends at once; the first takes them front to back.
  download_worker(shared, 2);
  EXPECT_EQ(paths_of(shared.finished).size(), 3u);
  download_worker(shared, 0);
  EXPECT_EQ(paths_of(shared.finished),
            (std::vector<std::string>{"s1.txt", "s2.txt", "s3.txt", "big1.pak", "big2.pak"}));
  EXPECT_TRUE(shared.queue.empty());
  EXPECT_FALSE(shared.stop.has_value());
  for (const auto& f : build) EXPECT_EQ(test::read_file(install / f.path), f.content) << f.path;
}

// The first worker takes the head of the queue in every pass: a file that failed and went back to
// the head would be its first file again and again, and the large files behind it would never start.
TEST_F(InstallRunTest, AFileThatFailedWaitsBehindTheOthersInTheQueue) {
  platform.small_file_limit = 4'096;
  const std::vector<BuildFile> build{{.path = "late.txt", .content = content_of(1'000, 'l')},
                                     {.path = "big.pak", .content = content_of(20'000, 'g')},
                                     {.path = "s.txt", .content = content_of(300, 's')}};
  publish("1.0.0", build);
  host.on("GET", "/files/1.0.0/late.txt", [](const test::FakeRequest&, httplib::Response& res) { res.status = 404; });
  OnePass pass(*this, build);
  RunShared& shared = pass.shared;

  download_worker(shared, 0);
  ASSERT_TRUE(shared.stop.has_value());
  EXPECT_EQ(shared.stop->kind, StopReason::Kind::Retry);
  EXPECT_EQ(shared.stop->text, "The download server answered 404");
  EXPECT_EQ(paths_of(shared.queue), (std::vector<std::string>{"big.pak", "s.txt", "late.txt"}));
  EXPECT_TRUE(shared.finished.empty());
}

TEST_F(InstallRunTest, SmallFilesArriveWhileTheFirstWorkerHoldsALargeOne) {
  platform.small_file_limit = 4'096;
  std::vector<BuildFile> build{{.path = "big.pak", .content = content_of(50'000, 'a')}};
  for (int i = 0; i < 8; ++i) build.push_back({.path = "s" + std::to_string(i), .content = content_of(500, 'b' + i)});
  publish("1.0.0", build);

  struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    int small = 0;
  };
  auto seen = std::make_shared<Seen>();
  auto small_before_big = std::make_shared<std::atomic<bool>>(false);
  for (std::size_t i = 1; i < build.size(); ++i) {
    host.on("GET", "/files/1.0.0/" + build[i].path,
            [seen, content = build[i].content](const test::FakeRequest&, httplib::Response& res) {
              res.set_content(content, "application/octet-stream");
              {
                std::lock_guard lock(seen->mutex);
                ++seen->small;
              }
              seen->changed.notify_all();
            });
  }
  host.on("GET", "/files/1.0.0/big.pak",
          [seen, small_before_big, content = build[0].content](const test::FakeRequest&, httplib::Response& res) {
            std::unique_lock lock(seen->mutex);
            small_before_big->store(seen->changed.wait_for(lock, 10s, [&] { return seen->small == 8; }));
            res.set_content(content, "application/octet-stream");
          });
  const InstallOutcome outcome = run();
  ASSERT_TRUE(std::holds_alternative<outcome::Ready>(outcome)) << outcome_text(outcome);
  EXPECT_TRUE(small_before_big->load()) << "the small files waited behind the large one";
  expect_installed(build, "1.0.0");
}

TEST_F(InstallRunTest, APausedRunStopsThenResumesItsHalfDoneFileFromThePart) {
  const std::string big = content_of(4 * 1024 * 1024, 'p');
  const std::vector<BuildFile> build{
      {.path = "big.pak", .content = big}, {.path = "a.txt", .content = "a"}, {.path = "b.txt", .content = "b"}};
  publish("1.0.0", build);
  // Under a speed limit every piece waits on the clock: the first wait after a quarter of the
  // file arrived pauses the run, and the first wait of the paused run resumes it.
  limiter.set_rate(1024 * 1024);
  std::atomic<bool> paused_once{false};
  std::atomic<bool> showed_paused{false};
  clock.on_sleep([&](test::ManualClock&) {
    auto p = job.lock();
    if (p->phase == JobPhase::Paused) {
      showed_paused = true;
      pause = false;
    } else if (p->done_bytes >= big.size() / 4 && !paused_once.exchange(true)) {
      pause = true;
    }
  });
  const InstallOutcome outcome = run();
  ASSERT_TRUE(std::holds_alternative<outcome::Ready>(outcome)) << outcome_text(outcome);
  expect_installed(build, "1.0.0");
  EXPECT_TRUE(showed_paused);
  EXPECT_EQ(count_in_log("INFO paused"), 1u);
  EXPECT_EQ(count_in_log("INFO resumed"), 1u);
  const auto requests = host.requests_to("/files/1.0.0/big.pak");
  ASSERT_EQ(requests.size(), 2u);
  const std::string range = requests[1].header("Range").value_or("");
  ASSERT_TRUE(range.starts_with("bytes=")) << range;
  const std::uint64_t resumed_at = std::stoull(range.substr(6));
  EXPECT_GE(resumed_at, big.size() / 8);
  EXPECT_LT(resumed_at, big.size());
}

TEST_F(InstallRunTest, TheRetryWaitGoesBackToFiveSecondsOnceBytesArrive) {
  const std::string content = content_of(300'000, 'r');
  publish("1.0.0", {{.path = "game.pak", .content = content}});
  // 40 % arrive, then more, then nothing, then the rest.
  auto calls = std::make_shared<std::atomic<int>>(0);
  host.on("GET", "/files/1.0.0/game.pak", [calls, content](const test::FakeRequest& req, httplib::Response& res) {
    switch (calls->fetch_add(1)) {
      case 0:
        return cut_at(content, 120'000)(req, res);
      case 1:
        return cut_at(content, 200'000)(req, res);
      case 2:
        res.status = 503;
        return;
      default:
        return cut_at(content, content.size())(req, res);
    }
  });
  const InstallOutcome outcome = run();
  ASSERT_TRUE(std::holds_alternative<outcome::Ready>(outcome)) << outcome_text(outcome);
  EXPECT_EQ(calls->load(), 4);
  EXPECT_EQ(count_in_log("); try 2 in 5s"), 2u);
  EXPECT_EQ(count_in_log("server not answering (The download server answered 503); try 3 in 10s"), 1u);
  EXPECT_EQ(count_in_log("; try 4 in"), 0u);
  EXPECT_EQ(clock.slept(), 5s + 5s + 10s);
}

// One small file answers 404 for its first `failures` requests (a release still spreading over
// the host) beside a large one that only the first worker takes.
struct FailingFileCase {
  const char* name;
  std::uint64_t workers;
  bool listed_before_the_large_file;
  int failures;
};

void PrintTo(const FailingFileCase& c, std::ostream* out) {
  *out << c.name;
}

class FailingFileTest : public InstallRunTest, public ::testing::WithParamInterface<FailingFileCase> {};

TEST_P(FailingFileTest, TheLargeFileArrivesWhileTheFailingOneWaitsBehindIt) {
  const FailingFileCase& c = GetParam();
  platform.download_workers = c.workers;
  platform.small_file_limit = 64 * 1024;
  const BuildFile late{.path = "data/late.pak", .content = content_of(16 * 1024, 'l')};
  const BuildFile big{.path = "data/big.pak", .content = content_of(400'000, 'g')};
  std::vector<BuildFile> build{{.path = "bin/vantor", .content = content_of(2'000, 'v'), .exec = true}};
  build.push_back(c.listed_before_the_large_file ? late : big);
  build.push_back(c.listed_before_the_large_file ? big : late);
  build.push_back({.path = "readme.txt", .content = "hello"});
  publish("1.0.0", build);

  // Whether another worker's failed request comes back before the first worker has taken the
  // large file from the head of a pass's queue is up to the threads. So the failing file's
  // requests after its first are answered only once the large file was asked for: the order the
  // run promises is then the only one the host can see, and a run whose first worker took the
  // failing file from the head again asks for it in vain and gets its answer at the deadline,
  // which comes before the agent's 5 s wait for an answer runs out.
  const std::string late_url = "/files/1.0.0/" + late.path;
  const std::string big_url = "/files/1.0.0/" + big.path;
  auto calls = std::make_shared<std::atomic<int>>(0);
  auto big_in_place_when_served = std::make_shared<std::atomic<bool>>(false);
  auto asked_in_vain = std::make_shared<std::atomic<bool>>(false);
  host.on("GET", late_url,
          [this, calls, big_in_place_when_served, asked_in_vain, big_url, failures = c.failures, content = late.content,
           big_path = install / big.path](const test::FakeRequest&, httplib::Response& res) {
            const int call = calls->fetch_add(1);
            if (call < failures) {
              // Once one was asked for in vain the test has failed: the rest are answered at once.
              if (call > 0 && !asked_in_vain->load() && !host.wait_for_requests(1, big_url, 4s)) {
                asked_in_vain->store(true);
              }
              res.status = 404;
              return;
            }
            big_in_place_when_served->store(fs::exists(big_path));
            res.set_content(content, "application/octet-stream");
          });

  const InstallOutcome outcome = run();
  ASSERT_TRUE(std::holds_alternative<outcome::Ready>(outcome)) << outcome_text(outcome);
  expect_installed(build, "1.0.0");
  EXPECT_EQ(calls->load(), c.failures + 1);
  EXPECT_EQ(count_in_log("server not answering (The download server answered 404)"),
            static_cast<std::size_t>(c.failures));
  EXPECT_FALSE(asked_in_vain->load()) << "the failing file was asked for again while the large file waited behind it";
  EXPECT_TRUE(big_in_place_when_served->load()) << "the large file waited for the failing one";

  // In the order the host saw them: the large file was asked for before the failing one's last
  // failed request.
  std::vector<std::string> order;
  for (const auto& r : host.requests()) {
    if (r.path.starts_with("/files/1.0.0/")) order.push_back(r.path.substr(13));
  }
  const std::ptrdiff_t first_big = std::ranges::find(order, big.path) - order.begin();
  std::ptrdiff_t last_failure = -1;
  for (std::ptrdiff_t i = 0, failed = 0; i < std::ssize(order) && failed < c.failures; ++i) {
    if (order[i] == late.path) {
      ++failed;
      last_failure = i;
    }
  }
  EXPECT_LT(first_big, last_failure) << ::testing::PrintToString(order);
}

const FailingFileCase kFailingFileCases[] = {
    {.name = "OneWorker", .workers = 1, .listed_before_the_large_file = true, .failures = 2},
    {.name = "ThreeWorkersListedBefore", .workers = 3, .listed_before_the_large_file = true, .failures = 3},
    {.name = "ThreeWorkersListedAfter", .workers = 3, .listed_before_the_large_file = false, .failures = 3},
    {.name = "FourWorkersSixFailures", .workers = 4, .listed_before_the_large_file = true, .failures = 6},
};

INSTANTIATE_TEST_SUITE_P(Cases, FailingFileTest, ::testing::ValuesIn(kFailingFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A file started after the last whole save is on record only in the journal of started files:
// a run killed then still knows the file's partial bytes and resumes them.
TEST_F(InstallRunTest, AFileStartedAfterTheLastWholeSaveResumesAfterAKill) {
  const std::string big = content_of(2 * 1024 * 1024, 'j');
  const std::size_t part_bytes = 700'000;
  const std::vector<BuildFile> build{{.path = "data/late.pak", .content = big}};
  publish("1.0.0", build);
  host.answer_stalled("GET", "/files/1.0.0/data/late.pak", big.substr(0, part_bytes), big.size());

  auto child =
      platform::spawn_process({.program = VANTOR_INSTALL_CHILD,
                               .args = {host.url("/live/list.json"), host.url("/live/list.json.sig"), install.string()},
                               .output = platform::OutputStreams::Discard});
  ASSERT_TRUE(child.has_value()) << child.error().message();
  const fs::path part = install / "data/late.pak.part";
  const auto part_size = [&] {
    std::error_code ec;
    const auto size = fs::file_size(part, ec);
    return ec ? 0 : size;
  };
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (part_size() < part_bytes && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(::kill(child->pid(), SIGKILL), 0);
  ASSERT_TRUE(child->wait().has_value());
  ASSERT_EQ(part_size(), part_bytes);

  // The whole record was saved before the file started and doesn't name it; the journal does.
  const auto saved = parse_install_state(test::read_file(install_state_path(install)));
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_EQ(saved->status, InstallStatus::Updating);
  EXPECT_FALSE(saved->parts.contains("data/late.pak"));
  EXPECT_TRUE(load_install_state(install).parts.contains("data/late.pak"));

  host.serve_file("/files/1.0.0/data/late.pak", big);
  host.release_stalls();
  const InstallOutcome outcome = run();
  ASSERT_TRUE(std::holds_alternative<outcome::Ready>(outcome)) << outcome_text(outcome);
  expect_installed(build, "1.0.0");
  const auto requests = host.requests_to("/files/1.0.0/data/late.pak");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].header("Range"), "bytes=" + std::to_string(part_bytes) + "-");
  // The finished run's whole save covers everything: no journal is left.
  for (const fs::path& journal : journal_paths(install)) EXPECT_FALSE(fs::exists(journal)) << journal;
  EXPECT_TRUE(load_install_state(install).parts.empty());
}

TEST_F(InstallRunTest, ARunKilledInTheMiddleOfABigFileResumesFromItsPartWhenStartedAgain) {
  const std::string big = content_of(3 * 1024 * 1024, 'k');
  const std::size_t half = big.size() / 2;
  const std::vector<BuildFile> build{{.path = "data/big.pak", .content = big}, {.path = "readme.txt", .content = "hi"}};
  publish("1.0.0", build);
  host.answer_stalled("GET", "/files/1.0.0/data/big.pak", big.substr(0, half), big.size());

  auto child =
      platform::spawn_process({.program = VANTOR_INSTALL_CHILD,
                               .args = {host.url("/live/list.json"), host.url("/live/list.json.sig"), install.string()},
                               .output = platform::OutputStreams::Discard});
  ASSERT_TRUE(child.has_value()) << child.error().message();
  // The child has written the first half when its part file holds it.
  const fs::path part = install / "data/big.pak.part";
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  const auto part_size = [&] {
    std::error_code ec;
    const auto size = fs::file_size(part, ec);
    return ec ? 0 : size;
  };
  while (part_size() < half && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(::kill(child->pid(), SIGKILL), 0);
  const auto status = child->wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->signal, SIGKILL) << status->describe();
  ASSERT_EQ(part_size(), half);
  EXPECT_EQ(load_install_state(install).status, InstallStatus::Updating);
  EXPECT_TRUE(load_install_state(install).parts.contains("data/big.pak"));

  host.serve_file("/files/1.0.0/data/big.pak", big);
  host.release_stalls();
  const InstallOutcome outcome = run();
  ASSERT_TRUE(std::holds_alternative<outcome::Ready>(outcome)) << outcome_text(outcome);
  expect_installed(build, "1.0.0");
  const auto requests = host.requests_to("/files/1.0.0/data/big.pak");
  ASSERT_EQ(requests.size(), 2u);
  // Only the remaining bytes are asked for, and only they count as fetched.
  EXPECT_EQ(requests[1].header("Range"), "bytes=" + std::to_string(half) + "-");
  // The small file may have arrived before the kill.
  const std::size_t readme_bytes = host.requests_to("/files/1.0.0/readme.txt").size() == 2 ? 2 : 0;
  EXPECT_EQ(count_in_log(" files / " + std::to_string(big.size() - half + readme_bytes) + " bytes fetched"), 1u);
}

TEST_F(InstallRunTest, AFolderWhereTheBuildNeedsAFileGoesWhenEmptyAndIsNamedWhenItHoldsFiles) {
  // 1.0.0 has the folder data/turns.dat; 1.0.1 makes it a file. The game wrote its own file in
  // there, in a folder where 1.0.0 had a file.
  const std::vector<BuildFile> build1{
      kBuild1[0], {.path = "data/turns.dat/a.bin", .content = "a"}, {.path = "data/turns.dat/b.bin", .content = "b"}};
  publish("1.0.0", build1);
  ASSERT_TRUE(std::holds_alternative<outcome::Ready>(run()));
  const fs::path folder = install / "data/turns.dat";
  fs::remove(folder / "b.bin");
  test::write_file(folder / "b.bin/user.cfg", "the player's keys");
  const std::vector<BuildFile> build2{kBuild1[0], {.path = "data/turns.dat", .content = "turns 1.0.1"}};
  publish("1.0.1", build2);

  const InstallOutcome blocked = run();
  ASSERT_TRUE(std::holds_alternative<outcome::DiskError>(blocked)) << outcome_text(blocked);
  EXPECT_EQ(std::get<outcome::DiskError>(blocked).text,
            "The game needs a file where the folder \"" + folder.string() +
                "\" is, and that folder holds other files. Move those files elsewhere, then try again.");
  EXPECT_EQ(test::read_file(folder / "b.bin/user.cfg"), "the player's keys");
  EXPECT_FALSE(fs::exists(folder / "a.bin"));
  const InstallState after = load_install_state(install);
  EXPECT_FALSE(after.files.contains("data/turns.dat/a.bin")) << "removed, so its record went";
  EXPECT_TRUE(after.files.contains("data/turns.dat/b.bin")) << "not removed, so its record stays";
  EXPECT_EQ(count_in_log("a file is in use"), 0u);

  // The player moves the file away and leaves the empty folders behind.
  fs::remove(folder / "b.bin/user.cfg");
  const InstallOutcome outcome = run();
  ASSERT_TRUE(std::holds_alternative<outcome::Ready>(outcome)) << outcome_text(outcome);
  expect_installed(build2, "1.0.1");
}

TEST_F(InstallRunTest, AFolderInAListedFilesPlaceIsClearedOrNamedByEitherCheck) {
  struct Case {
    const char* name;
    InstallMode mode;
    bool holds_a_file;
  } cases[] = {
      {.name = "quick check, empty folders", .mode = InstallMode::Install, .holds_a_file = false},
      {.name = "full check, empty folders", .mode = InstallMode::Verify, .holds_a_file = false},
      {.name = "full check, a file inside", .mode = InstallMode::Verify, .holds_a_file = true},
  };
  publish("1.0.0", kBuild1);
  ASSERT_TRUE(std::holds_alternative<outcome::Ready>(run()));
  const fs::path readme = install / "readme.txt";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove_all(readme, ec);
    fs::create_directories(readme / "empty/too");
    if (c.holds_a_file) test::write_file(readme / "notes.txt", "mine");

    const InstallOutcome outcome = run(c.mode);
    if (c.holds_a_file) {
      ASSERT_TRUE(std::holds_alternative<outcome::DiskError>(outcome)) << outcome_text(outcome);
      EXPECT_NE(std::get<outcome::DiskError>(outcome).text.find("\"" + readme.string() + "\""), std::string::npos);
      EXPECT_EQ(test::read_file(readme / "notes.txt"), "mine");
    } else {
      ASSERT_TRUE(std::holds_alternative<outcome::Ready>(outcome)) << outcome_text(outcome);
      expect_installed(kBuild1, "1.0.0");
    }
  }
}

TEST_F(InstallRunTest, AStartFileThatLostItsRunPermissionGetsItBackWithoutADownload) {
  publish("1.0.0", kBuild1);
  ASSERT_TRUE(std::holds_alternative<outcome::Ready>(run()));
  const fs::path start = install / "bin/vantor";
  for (InstallMode mode : {InstallMode::Install, InstallMode::Verify}) {
    SCOPED_TRACE(mode == InstallMode::Install ? "quick check" : "full check");
    ASSERT_EQ(::chmod(start.c_str(), 0644), 0);
    const std::size_t before = file_requests();
    const std::size_t logged = count_in_log("bin/vantor: its access was set back to the game's programs' (rwxr-xr-x)");

    const InstallOutcome outcome = run(mode);
    ASSERT_TRUE(std::holds_alternative<outcome::Ready>(outcome)) << outcome_text(outcome);
    EXPECT_EQ(std::get<outcome::Ready>(outcome).files_fetched, 0u);
    EXPECT_EQ(file_requests(), before);
    struct stat st {};
    ASSERT_EQ(::stat(start.c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    EXPECT_EQ(count_in_log("bin/vantor: its access was set back to the game's programs' (rwxr-xr-x)"), logged + 1);
  }
  expect_installed(kBuild1, "1.0.0");
}

// The install child, started on the published build; its output is dropped.
// With `kill_at`, the child kills itself at that step of its run.
platform::Process start_install_child(const test::FakeService& host, const fs::path& install,
                                      const std::string& kill_at = {}) {
  std::vector<std::string> args{host.url("/live/list.json"), host.url("/live/list.json.sig"), install.string()};
  if (!kill_at.empty()) args.push_back(kill_at);
  auto child = platform::spawn_process(
      {.program = VANTOR_INSTALL_CHILD, .args = std::move(args), .output = platform::OutputStreams::Discard});
  if (!child) throw std::runtime_error("the install child didn't start: " + child.error().message());
  return std::move(*child);
}

// A run killed while it replaces a file others could write in, before the new file is renamed over
// it or right after: the next run finishes the cure without a download, and no copy is left.
TEST_F(InstallRunTest, AKillWhileAFileOthersCouldWriteInIsReplacedLeavesTheNextRunToFinishIt) {
  publish("1.0.0", kBuild1);
  for (const std::string kill_at : {"file-in-place", "file-placed"}) {
    SCOPED_TRACE(kill_at);
    install = dir.path() / ("Vantor-" + kill_at);
    ASSERT_TRUE(std::holds_alternative<outcome::Ready>(run()));
    const fs::path place = install / "data/maps/arena.pak";
    ASSERT_EQ(::chmod(place.c_str(), 0666), 0);
    platform::Process child = start_install_child(host, install, kill_at);
    const auto status = child.wait();
    ASSERT_TRUE(status.has_value());
    ASSERT_EQ(status->signal, SIGKILL) << status->describe();
    EXPECT_EQ(fs::exists(part_path(place)), kill_at == "file-in-place") << "the copy, recorded before it was made";
    EXPECT_EQ(load_install_state(install).parts, std::set<std::string>{"data/maps/arena.pak"});

    const std::size_t requests = file_requests();
    const InstallOutcome outcome = run();
    ASSERT_TRUE(std::holds_alternative<outcome::Ready>(outcome)) << outcome_text(outcome);
    EXPECT_EQ(file_requests(), requests);
    EXPECT_EQ(fs::status(place).permissions(), fs::perms(0644));
    EXPECT_FALSE(fs::exists(part_path(place)));
    EXPECT_TRUE(load_install_state(install).parts.empty());
    expect_installed(kBuild1, "1.0.0");
  }
}

// The player's own folder, chosen for the game, holds files of theirs: a file at a listed name
// that proves to be the listed one is the game's and stays, as does every file at a name the list
// doesn't have; one that doesn't (another size, or other bytes of the listed size) is the player's,
// set aside into the launcher's folder of what it sets aside before the game's is fetched, named in
// the outcome and in the records (which SETTINGS lists), never written over. So for INSTALL and for
// VERIFY FILES alike, and for a run after one killed once it had begun setting them aside, which
// names what the killed run set aside too.
TEST_F(InstallRunTest, AFolderWithoutTheGamesRecordsKeepsThePlayersFilesAtListedNames) {
  const std::string owner = platform::account_name(::geteuid());
  const std::map<std::string, std::string> players{{"notes.txt", "my notes"},
                                                   {"music/song.mp3", "la la la"},
                                                   {"readme.txt", "my own readme, longer than the game's"},
                                                   {"data/old.txt", "OLD"}};
  const auto arrange = [&] {
    for (const auto& [path, bytes] : players) test::write_file(install / path, bytes);
    test::write_file(install / "bin/vantor", kBuild1[0].content);  // the game's, copied by hand
  };
  const auto aside = [&](const std::string& name) {
    return std::string(kSetAsideFolder) + "/" + name + " (" + owner + "'s, set aside by Vantor)";
  };
  const std::vector<FileSetAside> expected{
      {.from = "data/old.txt", .to = aside("old.txt"), .owner = owner, .yours = true},
      {.from = "readme.txt", .to = aside("readme.txt"), .owner = owner, .yours = true}};
  publish("1.0.0", kBuild1);
  const auto expect_kept = [&] {
    expect_installed(kBuild1, "1.0.0");
    for (const char* path : {"notes.txt", "music/song.mp3"})
      EXPECT_EQ(test::read_file(install / path), players.at(path));
    for (const FileSetAside& file : expected) EXPECT_EQ(test::read_file(install / file.to), players.at(file.from));
    const InstallState state = load_install_state(install);
    EXPECT_EQ(state.set_aside, (std::vector<std::string>{expected[0].to, expected[1].to}));
    EXPECT_EQ(host.requests_to("/files/1.0.0/bin/vantor").size(), 0u) << "the game's copy proves right";
  };
  for (const InstallMode mode : {InstallMode::Install, InstallMode::Verify}) {
    SCOPED_TRACE(mode == InstallMode::Install ? "INSTALL" : "VERIFY FILES");
    install = dir.path() / (mode == InstallMode::Install ? "Stuff" : "Stuff-verified");
    arrange();
    const InstallOutcome outcome = run(mode);
    ASSERT_TRUE(std::holds_alternative<outcome::Ready>(outcome)) << outcome_text(outcome);
    EXPECT_EQ(std::get<outcome::Ready>(outcome).set_aside, expected);
    EXPECT_EQ(std::get<outcome::Ready>(outcome).files_fetched, 4u);
    expect_kept();
    EXPECT_EQ(files_set_aside_text("/home/rook/Stuff", expected),
              "The launcher set aside 2 files that stood where the game's files of those names go and aren't the "
              "game's: your data/old.txt and your readme.txt. They are in /home/rook/Stuff/.vantor/set-aside now; "
              "nothing in them was changed, and an uninstall leaves them there. SETTINGS lists what was set aside.");
  }

  // Cut short by a kill after setting aside began: the next run sets aside what is left, with
  // nothing set aside twice, fetches the game's, and its outcome names every file set aside, its own
  // and the killed run's, once: the run after it names none.
  const auto cut_between_moves = [&](std::size_t recorded) {
    arrange();
    InstallState cut;  // the game's file proven, nothing begun: as the killed run saved it
    const FileDigests game = digests_of(kBuild1[0].content);
    cut.files["bin/vantor"] = Installed{.size = kBuild1[0].content.size(),
                                        .mtime = platform::last_write_time(install / "bin/vantor"),
                                        .md5 = game.md5,
                                        .sha256 = game.sha256};
    for (std::size_t i = 0; i < recorded; ++i) {
      cut.set_aside.push_back(expected[i].to);
      cut.set_aside_to_tell.push_back({.from = expected[i].from, .to = expected[i].to});
    }
    ASSERT_TRUE(save_install_state(cut, install));
    fs::create_directories(set_aside_folder(install));
    fs::rename(install / expected[0].from, install / expected[0].to);
  };
  const struct {
    const char* name;
    std::function<void()> cut;
  } kills[] = {
      {"between the two moves", [&] { cut_between_moves(1); }},
      {"after the second move was recorded, before it was made", [&] { cut_between_moves(2); }},
      {"as its first download went in place",
       [&] {
         arrange();
         platform::Process child = start_install_child(host, install, "file-in-place");
         const auto status = child.wait();
         ASSERT_TRUE(status.has_value());
         ASSERT_EQ(status->signal, SIGKILL) << status->describe();
         EXPECT_EQ(load_install_state(install).set_aside_to_tell.size(), 2u);
       }},
  };
  for (const auto& kill : kills) {
    SCOPED_TRACE(kill.name);
    install = dir.path() / ("Stuff-killed-" + std::to_string(&kill - kills));
    kill.cut();
    const InstallOutcome outcome = run();
    ASSERT_TRUE(std::holds_alternative<outcome::Ready>(outcome)) << outcome_text(outcome);
    EXPECT_EQ(std::get<outcome::Ready>(outcome).set_aside, expected);
    expect_kept();
    EXPECT_TRUE(load_install_state(install).set_aside_to_tell.empty());
    const InstallOutcome again = run();
    ASSERT_TRUE(std::holds_alternative<outcome::Ready>(again)) << outcome_text(again);
    EXPECT_TRUE(std::get<outcome::Ready>(again).set_aside.empty()) << "told once";
  }

  // Killed once both were set aside, and the player took one of them out of the launcher's folder
  // before the next run: that run names only what is still set aside.
  install = dir.path() / "Stuff-taken";
  cut_between_moves(2);
  fs::rename(install / expected[1].from, install / expected[1].to);
  fs::rename(install / expected[0].to, dir.path() / "taken-elsewhere");
  const InstallOutcome taken = run();
  ASSERT_TRUE(std::holds_alternative<outcome::Ready>(taken)) << outcome_text(taken);
  EXPECT_EQ(std::get<outcome::Ready>(taken).set_aside, std::vector<FileSetAside>{expected[1]});
}

// A small build, and its next one that adds the files a player may keep at those names already.
const std::vector<BuildFile> kSmall{{.path = "bin/vantor", .content = content_of(2'000, 'a'), .exec = true},
                                    {.path = "data/world.pak", .content = "the world of 1.0"},
                                    {.path = "readme.txt", .content = "hello"}};
const BuildFile kNotes{.path = "notes.txt", .content = "the game's notes for 1.1"};
const BuildFile kExtra{.path = "data/extra.txt", .content = "the game's extra for 1.1"};

std::vector<BuildFile> with_files(std::vector<BuildFile> build, std::initializer_list<BuildFile> added) {
  build.insert(build.end(), added);
  return build;
}

// Where `name`, the player's, goes when the launcher sets it aside.
std::string players_place(std::string_view name) {
  return std::string(kSetAsideFolder) + "/" + std::string(name) + " (" + platform::account_name(::geteuid()) +
         "'s, set aside by Vantor)";
}

// Build 1.0 is installed, and 1.1 adds notes.txt where the player keeps a file of that name: no run
// replaces what the launcher didn't put there. Neither the records nor the kept list of the
// installed build name it, so unless it proves to be the game's file it is the player's, set aside
// (as in a folder without the game's records) and named in the outcome, by an update and by VERIFY
// FILES alike; another user's file there stops the run, theirs to keep.
TEST_F(InstallRunTest, AFileAtANameANewBuildAddsIsSetAsideUnlessItProvesToBeTheGames) {
  const std::vector<BuildFile> next = with_files(kSmall, {kNotes});
  enum class Then { SetAside, Kept, Stopped };
  const struct {
    const char* name;
    std::string bytes;
    InstallMode mode = InstallMode::Install;
    Then then = Then::SetAside;
    bool theirs = false;
  } cases[] = {
      {.name = "the player's notes, another size", .bytes = "my own notes"},
      {.name = "the player's bytes of the listed size", .bytes = std::string(kNotes.content.size(), 'm')},
      {.name = "the player's bytes of the listed size, VERIFY FILES",
       .bytes = std::string(kNotes.content.size(), 'm'),
       .mode = InstallMode::Verify},
      {.name = "the game's own bytes (a copy the player made)", .bytes = kNotes.content, .then = Then::Kept},
      {.name = "another user's file", .bytes = "their notes", .then = Then::Stopped, .theirs = true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.theirs && !test::can_play_stranger()) {
      std::cout << "skipped \"" << c.name << "\": " << test::kNoStranger << "\n";
      continue;
    }
    install = dir.path() / ("Vantor-" + std::to_string(&c - cases));
    publish("1.0.0", kSmall);
    ASSERT_TRUE(std::holds_alternative<outcome::Ready>(run()));
    const fs::path place = install / kNotes.path;
    test::write_file(place, c.bytes);
    if (c.theirs) test::give_to_stranger(place);
    publish("1.1.0", next);
    const std::size_t requests = file_requests();

    const InstallOutcome outcome = run(c.mode);
    if (c.then == Then::Stopped) {
      const auto* stopped = std::get_if<outcome::DiskError>(&outcome);
      ASSERT_NE(stopped, nullptr) << outcome_text(outcome);
      EXPECT_EQ(stopped->finding.kind, OpenFinding::Kind::TheirFile);
      EXPECT_EQ(stopped->finding.place, kNotes.path);
      EXPECT_EQ(file_requests(), requests);
      EXPECT_EQ(test::read_file(place), c.bytes);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<outcome::Ready>(outcome)) << outcome_text(outcome);
    const auto& ready = std::get<outcome::Ready>(outcome);
    expect_installed(next, "1.1.0");
    if (c.then == Then::Kept) {
      EXPECT_EQ(file_requests(), requests);
      EXPECT_TRUE(ready.set_aside.empty());
      EXPECT_FALSE(fs::exists(set_aside_folder(install)));
      continue;
    }
    EXPECT_EQ(file_requests() - requests, 1u);
    const std::string aside = players_place(kNotes.path);
    EXPECT_EQ(test::read_file(install / aside), c.bytes);
    EXPECT_EQ(ready.set_aside,
              (std::vector<FileSetAside>{
                  {.from = kNotes.path, .to = aside, .owner = platform::account_name(::geteuid()), .yours = true}}));
    EXPECT_EQ(load_install_state(install).set_aside, std::vector<std::string>{aside});
  }
}

// A full check drops the record of a damaged file; when the repair that follows doesn't end well
// (the host handing out damaged bytes), the game's own damaged file stands at its name without a
// record. The kept list of the installed build names it, so the next REPAIR fetches it as the
// game's rather than setting it aside as the player's; where no kept list can be read (an earlier
// launcher's install), a file without a record is taken as the game's, as before.
TEST_F(InstallRunTest, ARepairFetchesTheGamesOwnDamagedFileWhoseRecordACheckDropped) {
  const BuildFile& world = kSmall[1];
  const std::string damaged = content_of(world.content.size(), 'd');
  for (const bool kept_list : {true, false}) {
    SCOPED_TRACE(kept_list ? "the kept list names it" : "no kept list");
    install = dir.path() / (kept_list ? "Vantor-kept" : "Vantor-unkept");
    publish("1.0.0", kSmall);
    ASSERT_TRUE(std::holds_alternative<outcome::Ready>(run()));
    test::write_file(install / world.path, damaged);
    host.serve_file("/files/1.0.0/" + world.path, damaged);
    const InstallOutcome checked = run(InstallMode::Verify);
    ASSERT_TRUE(std::holds_alternative<outcome::Damaged>(checked)) << outcome_text(checked);
    ASSERT_FALSE(load_install_state(install).files.contains(world.path)) << "the check dropped its record";
    if (!kept_list) {
      fs::remove(kept_file_list_path(install));
      fs::remove(kept_signature_path(install));
    }

    host.serve_file("/files/1.0.0/" + world.path, world.content);
    const std::size_t requests = file_requests();
    const InstallOutcome repaired = run();
    ASSERT_TRUE(std::holds_alternative<outcome::Ready>(repaired)) << outcome_text(repaired);
    EXPECT_TRUE(std::get<outcome::Ready>(repaired).set_aside.empty());
    EXPECT_EQ(file_requests() - requests, 1u);
    EXPECT_FALSE(fs::exists(set_aside_folder(install)));
    expect_installed(kSmall, "1.0.0");
  }
  EXPECT_EQ(count_in_log("the signed file list of the installed build can't be read (it isn't on this PC"), 1u);
}

// An update to a build that adds notes.txt and data/extra.txt, where the player keeps files of
// those names, cut short by a kill: after a new file of the game's took its place but before its
// record was saved (it proves to be the listed file, so it is the game's: kept, not fetched again),
// and between the two moves aside (the next run sets the other aside). Either way the player's
// files end set aside, each once, and the run that ends ready names both.
TEST_F(InstallRunTest, AnUpdateCutShortWhileSettingAsideOrFetchingEndsWithThePlayersFilesAsideAndNamed) {
  const std::vector<BuildFile> next = with_files(kSmall, {kNotes, kExtra});
  const std::map<std::string, std::string> players{{kNotes.path, "my own notes"}, {kExtra.path, "my own extra"}};
  const std::string owner = platform::account_name(::geteuid());
  // In the list's order, which is the order they are set aside in.
  const std::vector<FileSetAside> both{
      {.from = kNotes.path, .to = players_place("notes.txt"), .owner = owner, .yours = true},
      {.from = kExtra.path, .to = players_place("extra.txt"), .owner = owner, .yours = true}};
  const struct {
    const char* name;
    std::function<void()> cut;
  } kills[] = {
      {"killed as a new file of the game's took its place, before its record",
       [&] {
         platform::Process child = start_install_child(host, install, "file-placed");
         const auto status = child.wait();
         ASSERT_TRUE(status.has_value());
         ASSERT_EQ(status->signal, SIGKILL) << status->describe();
       }},
      {"killed between the two moves aside",
       [&] {
         InstallState cut = load_install_state(install);  // 1.0 ready; the first move recorded and made
         cut.set_aside = {both[0].to};
         cut.set_aside_to_tell = {{.from = both[0].from, .to = both[0].to}};
         ASSERT_TRUE(save_install_state(cut, install));
         fs::create_directories(set_aside_folder(install));
         fs::rename(install / both[0].from, install / both[0].to);
       }},
  };
  for (const auto& kill : kills) {
    SCOPED_TRACE(kill.name);
    install = dir.path() / ("Vantor-" + std::to_string(&kill - kills));
    publish("1.0.0", kSmall);
    ASSERT_TRUE(std::holds_alternative<outcome::Ready>(run()));
    for (const auto& [path, bytes] : players) test::write_file(install / path, bytes);
    publish("1.1.0", next);
    kill.cut();
    std::map<std::string, std::size_t> fetched_before;
    std::set<std::string> placed;  // the game's new files in place when the run was cut
    for (const BuildFile& file : {kNotes, kExtra}) {
      fetched_before[file.path] = host.requests_to("/files/1.1.0/" + file.path).size();
      if (fs::exists(install / file.path) && test::read_file(install / file.path) == file.content) {
        placed.insert(file.path);
      }
    }
    EXPECT_EQ(placed.empty(), &kill != kills) << "the kill came as the file took its place";

    const InstallOutcome outcome = run();
    ASSERT_TRUE(std::holds_alternative<outcome::Ready>(outcome)) << outcome_text(outcome);
    EXPECT_EQ(std::get<outcome::Ready>(outcome).set_aside, both);
    for (const BuildFile& file : {kNotes, kExtra}) {
      EXPECT_EQ(host.requests_to("/files/1.1.0/" + file.path).size() - fetched_before[file.path],
                placed.contains(file.path) ? 0u : 1u)
          << file.path;
    }
    expect_installed(next, "1.1.0");
    for (const FileSetAside& file : both) EXPECT_EQ(test::read_file(install / file.to), players.at(file.from));
    EXPECT_EQ(std::distance(fs::directory_iterator(set_aside_folder(install)), fs::directory_iterator()), 2);
  }
}

// Every file under `folder` (links and folders not counted), as paths relative to it, leaving
// out the launcher's own folder.
std::set<std::string> files_under(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string relative = entry.path().lexically_relative(folder).generic_string();
    if (relative == ".vantor" || relative.starts_with(".vantor/")) continue;
    if (entry.symlink_status().type() == fs::file_type::regular) out.insert(relative);
  }
  return out;
}

// A name as long as the list's rules allow: its partial files' names fit the file system, the
// temporary name of its record's write would not. The file is large enough to have its record
// written before its bytes.
TEST_F(InstallRunTest, AFileWithTheLongestNameTheListAllowsInstallsUpdatesAndVerifies) {
  const std::string name = std::string(236, 'n') + ".pak";
  ASSERT_EQ(name.size(), 240u);
  std::vector<BuildFile> build{{.path = "readme.txt", .content = "hi"},
                               {.path = name, .content = content_of(1'500'000, 'l')}};
  publish("1.0.0", build);
  const InstallOutcome installed = run();
  ASSERT_TRUE(std::holds_alternative<outcome::Ready>(installed)) << outcome_text(installed);
  expect_installed(build, "1.0.0");

  build[1].content = content_of(1'600'000, 'm');
  publish("1.0.1", build);
  const InstallOutcome updated = run();
  ASSERT_TRUE(std::holds_alternative<outcome::Ready>(updated)) << outcome_text(updated);
  expect_installed(build, "1.0.1");

  test::write_file(install / name, "damaged");
  const InstallOutcome verified = run(InstallMode::Verify);
  ASSERT_TRUE(std::holds_alternative<outcome::Ready>(verified)) << outcome_text(verified);
  expect_installed(build, "1.0.1");
  EXPECT_EQ(files_under(install), (std::set<std::string>{"readme.txt", name}));
}

TEST_F(InstallRunTest, AFileThatCantBeWrittenIsNamedInTheDiskError) {
  const std::vector<BuildFile> build{{.path = "readme.txt", .content = "hi"}};
  publish("1.0.0", build);
  // A folder holding a file of the player's stands where the partial download goes.
  test::write_file(install / "readme.txt.part" / "mine.txt", "mine");
  const InstallOutcome outcome = run();
  ASSERT_TRUE(std::holds_alternative<outcome::DiskError>(outcome)) << outcome_text(outcome);
  const std::string& text = std::get<outcome::DiskError>(outcome).text;
  EXPECT_TRUE(text.starts_with("A file couldn't be written (" + (install / "readme.txt.part").string() + ": ")) << text;
  EXPECT_EQ(test::read_file(install / "readme.txt.part" / "mine.txt"), "mine");
}

// The names of the files in the install's `.vantor` folder.
std::set<std::string> launcher_files(const fs::path& install) {
  std::set<std::string> out;
  for (const auto& entry : fs::directory_iterator(launcher_folder(install))) {
    out.insert(entry.path().filename().string());
  }
  return out;
}

// A build of one big file and five small ones, and a run of it in a process of its own killed
// once the small files are on record while the host holds the big one back.
class KilledRunTest : public InstallRunTest {
 protected:
  void SetUp() override {
    build = {{.path = "data/big.pak", .content = big}};
    for (int i = 0; i < 5; ++i) {
      build.push_back({.path = "data/small" + std::to_string(i) + ".dat", .content = content_of(3'000 + i, 'q')});
    }
    publish("1.0.0", build);
    // The first worker holds the big file; the others finish the small ones meanwhile.
    host.answer_stalled("GET", "/files/1.0.0/data/big.pak", big.substr(0, 1'000), big.size());

    platform::Process child = start_install_child(host, install);
    test::eventually([&] { return recorded_small_files() >= 5; }, 10s);
    ASSERT_EQ(::kill(child.pid(), SIGKILL), 0);
    ASSERT_TRUE(child.wait().has_value());
    ASSERT_EQ(recorded_small_files(), 5);
    host.serve_file("/files/1.0.0/data/big.pak", big);
    host.release_stalls();
  }

  [[nodiscard]] std::ptrdiff_t recorded_small_files() const {
    const InstallState state = load_install_state(install);
    return std::count_if(build.begin() + 1, build.end(),
                         [&](const BuildFile& f) { return state.files.contains(f.path); });
  }

  // Runs to the end, expecting the quick check to find the small files fine and the build ready
  // without fetching them again.
  void expect_small_files_kept() {
    const test::LogMark mark;
    const InstallOutcome outcome = run();
    ASSERT_TRUE(std::holds_alternative<outcome::Ready>(outcome)) << outcome_text(outcome);
    EXPECT_EQ(mark.count("quick check: 5 of 6 files fine, 1 to fetch"), 1);
    expect_installed(build, "1.0.0");
    for (std::size_t i = 1; i < build.size(); ++i) {
      EXPECT_EQ(host.requests_to("/files/1.0.0/" + build[i].path).size(), 1u) << build[i].path << " fetched again";
    }
    // Every run's staged list has gone, with the journals that named files by it.
    EXPECT_EQ(launcher_files(install), (std::set<std::string>{"install.json", "manifest.json", "manifest.json.sig"}));
  }

  const std::string big = content_of(2 * 1024 * 1024, 'p');
  std::vector<BuildFile> build;
};

// Files finished in a pass are on record at once, not only after a first save 2 s into it.
TEST_F(KilledRunTest, AKillSoonAfterAPassStartsKeepsTheFilesItFinished) {
  // The journal names them by their place in the run's list, which waits beside the kept one.
  std::string journal;
  for (const fs::path& path : journal_paths(install)) journal += fs::exists(path) ? test::read_file(path) : "";
  EXPECT_NE(journal.find("\tF"), std::string::npos) << journal;
  EXPECT_EQ(journal.find("data/small"), std::string::npos) << journal;
  expect_small_files_kept();
}

// The next run may itself be cut short anywhere before its first download: killed at any step of
// its preparation, or ended there by too little space or a cancel. The files the killed run
// finished still count for the run after it.
class CutShortAfterAKillTest : public KilledRunTest, public ::testing::WithParamInterface<std::string_view> {};

TEST_P(CutShortAfterAKillTest, TheRunAfterStillFindsTheFilesTheKilledRunFinished) {
  const std::string_view step = GetParam();
  if (step == "no_space") {
    platform.free_space = [](const fs::path&) { return std::optional<std::uint64_t>(0); };
    const InstallOutcome outcome = run();
    ASSERT_TRUE(std::holds_alternative<outcome::NoSpace>(outcome)) << outcome_text(outcome);
    platform.free_space = [](const fs::path&) { return std::optional<std::uint64_t>(); };
  } else if (step == "cancelled_full_check") {
    InstallRequest r = request();
    r.game_running = [this] {
      cancel = true;
      return false;
    };
    EXPECT_EQ(install_or_update(r, InstallMode::Verify), InstallOutcome(outcome::Cancelled{}));
    cancel = false;
  } else {
    std::string kill_at(step);
    std::ranges::replace(kill_at, '_', '-');
    platform::Process child = start_install_child(host, install, kill_at);
    const auto status = child.wait();
    ASSERT_TRUE(status.has_value());
    ASSERT_EQ(status->signal, SIGKILL) << status->describe();
  }
  expect_small_files_kept();
}

INSTANTIATE_TEST_SUITE_P(Steps, CutShortAfterAKillTest,
                         ::testing::Values("list_fetch", "game_check", "space_check", "no_space",
                                           "cancelled_full_check", "file_in_place"),
                         [](const auto& info) { return std::string(info.param); });

// A run cut short sweeps its own temporary files (its staged list among them) without calling
// them an earlier run's; those of an earlier run it names.
TEST_F(InstallRunTest, ACancelledRunRemovesItsOwnTemporaryFilesWithoutNamingThemAnEarlierRunsLeftovers) {
  publish("1.0.0", kBuild1);
  test::write_file(install_state_path(install).string() + ".tmp99999", "{\"format\":");
  InstallRequest r = request();
  r.controls.move_file = [this](const fs::path& from, const fs::path& to) {
    cancel = true;
    return platform::move_replacing(from, to);
  };
  EXPECT_EQ(install_or_update(r, InstallMode::Install), InstallOutcome(outcome::Cancelled{}));
  EXPECT_EQ(count_in_log("temporary file(s) left by an earlier run"), 1u);
  EXPECT_EQ(count_in_log("removed 1 temporary file(s) left by an earlier run"), 1u);
  EXPECT_EQ(launcher_files(install), std::set<std::string>{"install.json"});
}

// Kills at any moment leave temporary files behind (each run's carry its own process id); the
// next run clears them, and only them.
TEST_F(InstallRunTest, AfterAStormOfKillsTheFolderHoldsOnlyTheListedFiles) {
  std::vector<BuildFile> build;
  for (int i = 0; i < 400; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "data/small/s%04d.dat", i);
    build.push_back({.path = name, .content = content_of(1'000 + static_cast<std::size_t>(i) * 7, 'r')});
  }
  publish("1.0.0", build);
  // What an earlier kill in the middle of a record's write leaves, and a file of the player's.
  test::write_file(install / "data/small/s0007.dat.part.meta.tmp99999", "{\"etag\":");
  test::write_file(install / "data/small/notes.txt.tmp12", "mine");

  const auto finished_files = [&] {
    std::size_t n = 0;
    std::error_code ec;
    for (fs::directory_iterator it(install / "data/small", ec), end; !ec && it != end; it.increment(ec)) {
      n += it->path().extension() == ".dat" ? 1 : 0;
    }
    return n;
  };
  for (int round = 0; round < 6; ++round) {
    const std::size_t before = finished_files();
    platform::Process child = start_install_child(host, install);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Each kill lands a little later in the run than the one before.
    while (finished_files() < before + 10 + static_cast<std::size_t>(round) * 7 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    ::kill(child.pid(), SIGKILL);
    ASSERT_TRUE(child.wait().has_value());
  }

  const InstallOutcome outcome = run();
  ASSERT_TRUE(std::holds_alternative<outcome::Ready>(outcome)) << outcome_text(outcome);
  expect_installed(build, "1.0.0");
  std::set<std::string> expected{"data/small/notes.txt.tmp12"};
  for (const auto& f : build) expected.insert(f.path);
  EXPECT_EQ(files_under(install), expected);
}

// An update in which a listed name changes in case alone: build 1.0's Readme.txt is 1.1's
// readme.txt, its Data folder 1.1's data, or a file of 1.0's stands where 1.1 needs a folder of
// that name in other case (or the other way round). On a drive that ignores case (a real exFAT
// drive) the old name and the new one reach one entry: the file ends as the new build's, fetched
// once when its bytes changed and not at all when they didn't, neither set aside as the player's
// nor removed as a file that left the build, so too when the update is killed as the new name's
// file goes in place or right after (before the finish). On a drive that tells case apart the old
// name is a file of its own, removed as it always was, and a file of the player's at the new name
// beside it is the player's, set aside.
TEST_F(InstallRunTest, ANameChangedOnlyInCaseEndsAsTheNewBuildsFileOnADriveThatIgnoresCase) {
  const BuildFile& game = kSmall[0];
  const struct {
    const char* name;
    BuildFile before;
    BuildFile after;
    const char* kill_at = "";
    bool same_entry = true;         // on a drive that ignores case, the old name reaches the new file
    const char* players = nullptr;  // the player's file at the new name, where it is a name of its own
  } cases[] = {
      {.name = "a file's name, its bytes changed",
       .before = {.path = "Readme.txt", .content = "the readme of 1.0"},
       .after = {.path = "readme.txt", .content = "the readme of 1.1"}},
      {.name = "a file's name, its bytes kept",
       .before = {.path = "Readme.txt", .content = "the readme"},
       .after = {.path = "readme.txt", .content = "the readme"}},
      {.name = "its folder's name",
       .before = {.path = "Data/world.pak", .content = "the world of 1.0"},
       .after = {.path = "data/world.pak", .content = "the world of 1.1"}},
      {.name = "killed as the new name's file went in place",
       .before = {.path = "Readme.txt", .content = "the readme of 1.0"},
       .after = {.path = "readme.txt", .content = "the readme of 1.1"},
       .kill_at = "file-in-place"},
      {.name = "killed once the new name's file was in place, before the finish",
       .before = {.path = "Data/Readme.txt", .content = "the readme of 1.0"},
       .after = {.path = "data/readme.txt", .content = "the readme of 1.1"},
       .kill_at = "file-placed"},
      {.name = "a file where a folder of its name in other case goes",
       .before = {.path = "data/Maps", .content = "the maps of 1.0"},
       .after = {.path = "data/maps/arena.pak", .content = "the arena of 1.1"},
       .same_entry = false},
      {.name = "a folder where a file of its name in other case goes",
       .before = {.path = "Maps/arena.pak", .content = "the arena of 1.0"},
       .after = {.path = "maps", .content = "the maps of 1.1"},
       .same_entry = false},
      {.name = "the player's own file at the new name beside the older one",
       .before = {.path = "Readme.txt", .content = "the readme of 1.0"},
       .after = {.path = "readme.txt", .content = "the readme of 1.1"},
       .players = "my own readme"},
  };
  for (const bool ignores_case : {false, true}) {
    SCOPED_TRACE(ignores_case ? "a real exFAT drive" : "a drive that tells case apart");
    std::optional<test::ScopedExfat> exfat;
    if (ignores_case) {
      // Large enough for the install child's room to spare.
      exfat.emplace(dir.path() / "exfat", "umask=022", 160 * 1024 * 1024);
      if (!exfat->mounted()) {
        std::cout << "skipped the exFAT cases: " << test::kNoExfat << "\n";
        continue;
      }
    }
    for (const auto& c : cases) {
      if (ignores_case && c.players != nullptr) continue;  // it would be the game's file itself
      SCOPED_TRACE(c.name);
      install = dir.path() / (ignores_case ? "exfat" : "") / ("Vantor-" + std::to_string(&c - cases));
      const std::vector<BuildFile> before{game, c.before};
      const std::vector<BuildFile> after{game, c.after};
      publish("1.0.0", before);
      ASSERT_TRUE(std::holds_alternative<outcome::Ready>(run()));
      if (c.players != nullptr) test::write_file(install / c.after.path, c.players);
      publish("1.1.0", after);
      const std::string kill_at = c.kill_at;
      if (!kill_at.empty()) {
        platform::Process child = start_install_child(host, install, kill_at);
        const auto status = child.wait();
        ASSERT_TRUE(status.has_value());
        ASSERT_EQ(status->signal, SIGKILL) << status->describe();
      }
      const std::string url = "/files/1.1.0/" + c.after.path;
      const std::size_t fetched_before = host.requests_to(url).size();

      const InstallOutcome outcome = run();
      ASSERT_TRUE(std::holds_alternative<outcome::Ready>(outcome)) << outcome_text(outcome);
      const auto& ready = std::get<outcome::Ready>(outcome);
      expect_installed(after, "1.1.0");
      if (c.players != nullptr) {
        const std::string aside = players_place(c.after.path);
        EXPECT_EQ(test::read_file(install / aside), c.players);
        EXPECT_EQ(
            ready.set_aside,
            (std::vector<FileSetAside>{
                {.from = c.after.path, .to = aside, .owner = platform::account_name(::geteuid()), .yours = true}}));
      } else {
        EXPECT_TRUE(ready.set_aside.empty());
        EXPECT_FALSE(fs::exists(set_aside_folder(install)));
      }
      const bool one_entry = ignores_case && c.same_entry;
      const bool bytes_kept = c.before.content == c.after.content;
      // Once in place, the new name's file is on record; before, a file this small is fetched again.
      const bool fetch = kill_at.empty() ? !(one_entry && bytes_kept) : kill_at == "file-in-place";
      EXPECT_EQ(host.requests_to(url).size() - fetched_before, fetch ? 1u : 0u);
      EXPECT_EQ(ready.files_removed, one_entry ? 0u : 1u);
      EXPECT_EQ(files_under(install).size(), 2u) << "the game's two files, nothing else";
    }
  }
}

// A missing install folder in a shared folder whose sticky bit lets anyone add a name (as /tmp):
// the folder check passes it (there is nothing to judge yet), and a stranger's link to a folder of
// theirs may appear at the name before the run makes it.
class StickyParentTest : public InstallRunTest {
 protected:
  void SetUp() override {
    if (!test::can_play_stranger()) GTEST_SKIP() << test::kNoStranger;
    publish("1.0.0", kBuild1);
    test::make_sticky_share(dir.path(), shared, theirs);
  }

  // What landed in the stranger's folder, which the launcher never made.
  [[nodiscard]] std::size_t files_of_theirs() const {
    std::size_t n = 0;
    for (const auto& entry : fs::recursive_directory_iterator(theirs)) n += entry.is_directory() ? 0 : 1;
    return n;
  }

  const fs::path shared = dir / "shared";
  const fs::path theirs = dir / "theirs";
  const fs::path folder = shared / "Vantor";
};

TEST_F(StickyParentTest, AStrangersLinkPutAtTheMissingFoldersNameAfterTheCheckIsRefused) {
  ASSERT_TRUE(check_install_folder_private(folder).has_value());
  // The step between the engine's check and the run: the stranger's link at the folder's name.
  fs::create_directory_symlink(theirs, folder);
  test::give_to_stranger(folder);

  InstallRequest r = request();
  r.install_dir = folder;
  const InstallOutcome outcome = install_or_update(r, InstallMode::Install);
  ASSERT_TRUE(std::holds_alternative<outcome::DiskError>(outcome)) << outcome_text(outcome);
  const platform::FolderRefusal link{.reason = platform::FolderRefusal::Reason::LinkOfOther, .folder = folder};
  EXPECT_EQ(std::get<outcome::DiskError>(outcome).text, folder_refusal_text(link, FolderUse::Game));
  EXPECT_EQ(files_of_theirs(), 0u);
  EXPECT_EQ(token_requests, 0) << "refused before anything was asked of the service";
}

// The race itself, without a debugger: the stranger puts the link in place the moment the check
// has passed, while the run starts. Whichever comes first, the game's files land only in a folder
// the launcher made.
TEST_F(StickyParentTest, RacingTheRunWithAStrangersLinkNeverLeadsAFileIntoTheStrangersFolder) {
  constexpr int kTries = 40;
  const std::vector<BuildFile> small{{.path = "bin/vantor", .content = "the game", .exec = true},
                                     {.path = "data/a.pak", .content = "a"},
                                     {.path = "data/b.pak", .content = "b"}};
  publish("1.0.1", small);
  int ready = 0;
  int refused = 0;
  int tries_with_files_of_theirs = 0;
  for (int i = 0; i < kTries; ++i) {
    SCOPED_TRACE(i);
    std::error_code ec;
    fs::remove_all(folder, ec);
    ASSERT_TRUE(check_install_folder_private(folder).has_value());

    test::StrangerLink link(theirs, folder);
    link.release();
    InstallRequest r = request();
    r.install_dir = folder;
    const InstallOutcome outcome = install_or_update(r, InstallMode::Install);
    const bool link_made = link.made();

    const std::size_t landed = files_of_theirs();
    EXPECT_EQ(landed, 0u);
    if (landed > 0) {
      ++tries_with_files_of_theirs;
      for (const auto& entry : fs::directory_iterator(theirs)) fs::remove_all(entry.path());
    }
    if (std::holds_alternative<outcome::Ready>(outcome)) {
      EXPECT_FALSE(link_made) << "the launcher's folder came first";
      EXPECT_FALSE(fs::is_symlink(folder));
      ++ready;
    } else {
      ASSERT_TRUE(std::holds_alternative<outcome::DiskError>(outcome)) << outcome_text(outcome);
      EXPECT_TRUE(link_made);
      ++refused;
    }
  }
  std::cout << "sticky-folder race, " << kTries << " tries: " << ready << " installed in the launcher's folder, "
            << refused << " refused at the stranger's link, " << tries_with_files_of_theirs
            << " with files in the stranger's folder\n";
}

}  // namespace install_run_test
}  // namespace vantor
