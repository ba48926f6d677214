#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/download/download.h"
#include "core/install/install.h"
#include "core/install_state.h"
#include "core/launcher_env.h"
#include "core/log.h"
#include "core/signed.h"
#include "support/fake_service.h"
#include "support/manual_clock.h"
#include "support/signing.h"
#include "support/temp_dir.h"

namespace vantor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct BuildFile {
  std::string path;
  std::string content;
  bool exec = false;
};

std::string content_of(std::size_t size, char seed) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>(seed + (i * 13 + i / 97) % 26);
  return out;
}

FileDigests digests_of(std::string_view bytes) {
  FileHasher hasher;
  file_hasher_update(hasher, std::as_bytes(std::span(bytes.data(), bytes.size())));
  return file_hasher_finish(hasher);
}

std::size_t count_in_log(std::string_view needle) {
  const std::string log = read_log_tail(1 << 20);
  std::size_t n = 0;
  for (auto pos = log.find(needle); pos != std::string::npos; pos = log.find(needle, pos + 1)) ++n;
  return n;
}

// A download host with signed builds, a token source and a run request over a temporary
// install folder.
class InstallRunTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::trust_test_authority(); }

  InstallRunTest() {
    platform.os = "linux";
    platform.retry_delays = {5s, 10s, 20s, 40s, 60s};
    platform.download_workers = 3;
    platform.small_file_limit = 8 * 1024 * 1024;
    platform.verify_workers = 2;
    platform.headroom = 64 * 1024 * 1024;
    platform.downloads_per_damaged_file = 3;
    platform.free_space = [](const fs::path&) { return std::optional<std::uint64_t>(); };
  }

  // Publishes build `version` as the channel's current list.
  void publish(const std::string& version, const std::vector<BuildFile>& files) {
    json::Value list_files = json::Value::array();
    for (const auto& f : files) {
      const FileDigests d = digests_of(f.content);
      list_files.push_back(
          {{"path", f.path}, {"size", f.content.size()}, {"md5", d.md5}, {"sha256", d.sha256}, {"exec", f.exec}});
      host.serve_file("/files/" + version + "/" + f.path, f.content);
    }
    const json::Value list{{"format", 1},         {"channel", "live"},
                           {"version", version},  {"base_url", host.url("/files/" + version + "/")},
                           {"files", list_files}, {"launch", {{"linux", files.front().path}}}};
    const std::string text = json::dump_compact(list);
    host.answer("GET", "/live/list.json", 200, text);
    host.answer("GET", "/live/list.json.sig", 200, signer.sign_base64(text), "text/plain");
  }

  InstallRequest request() {
    return InstallRequest{
        .manifest_url = host.url("/live/list.json"),
        .signature_url = host.url("/live/list.json.sig"),
        .agent = agent,
        .trust = SigningTrust{.trusted_keys = built_in_trusted_keys()},
        .platform = platform,
        .install_dir = install,
        .expected_channel = std::string("live"),
        .token_source = [this]() -> std::expected<DownloadToken, RenewalError> {
          ++token_requests;
          if (token_refusal) return std::unexpected(*token_refusal);
          return DownloadToken{.token = "dl-token-" + std::to_string(token_requests)};
        },
        .game_running = [this] { return game_running.load(); },
        .controls = InstallControls{.limiter = limiter,
                                    .cancel = cancel,
                                    .pause = pause,
                                    .recheck = recheck,
                                    .clock = clock,
                                    .move_file = platform::move_replacing},
        .job = job,
    };
  }

  InstallOutcome run(InstallMode mode = InstallMode::Install) {
    const InstallRequest r = request();
    return install_or_update(r, mode);
  }

  void expect_installed(const std::vector<BuildFile>& files, const std::string& version) {
    for (const auto& f : files) {
      SCOPED_TRACE(f.path);
      EXPECT_EQ(test::read_file(install / f.path), f.content);
    }
    const InstallState state = load_install_state(install);
    EXPECT_EQ(state.status, InstallStatus::Ready);
    EXPECT_EQ(state.version, version);
    EXPECT_TRUE(state.parts.empty());
    EXPECT_EQ(state.files.size(), files.size());
    auto kept = check_kept_file_list(install, SigningTrust{.trusted_keys = built_in_trusted_keys()}, "linux",
                                     LoopbackHttp::Refused);
    ASSERT_TRUE(kept.has_value()) << kept.error();
    EXPECT_EQ(kept->manifest.version, version);
  }

  std::size_t file_requests() const {
    std::size_t n = 0;
    for (const auto& r : host.requests()) n += r.path.starts_with("/files/") ? 1 : 0;
    return n;
  }

  test::TempDir dir;
  test::FakeService host;
  test::TestSigner signer = test::TestSigner::built_in(1);
  HttpAgent agent = build_http_agent(LoopbackHttp::Refused, 5s, 5s, IpFamily::kAny);
  test::ManualClock clock;
  SpeedLimiter limiter{0, clock};
  std::atomic<bool> cancel{false};
  std::atomic<bool> pause{false};
  std::atomic<bool> recheck{false};
  std::atomic<bool> game_running{false};
  Guarded<JobProgress> job;
  Platform platform;
  fs::path install = dir.path() / "Vantor";
  int token_requests = 0;
  std::optional<RenewalError> token_refusal;
};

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
  EXPECT_EQ(count_in_log("job ended: ready, build 1.0.0 (5 files / "), 1u);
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

TEST_F(InstallRunTest, TooLittleSpaceRefusalsAndLinksEndTheRunBeforeAnythingIsWritten) {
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
  const fs::path elsewhere = dir.path() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(install);
  fs::create_symlink(elsewhere, install / "data");
  outcome = run();
  ASSERT_TRUE(std::holds_alternative<outcome::Refused>(outcome)) << outcome_text(outcome);
  EXPECT_TRUE(std::get<outcome::Refused>(outcome).text.starts_with("A file path was refused ("));
  EXPECT_EQ(count_in_log("ERROR path refused: data/base.pak: "), 1u);
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_FALSE(fs::exists(install_state_path(install)));
  EXPECT_EQ(file_requests(), 0u);

  fs::remove(install / "data");
  game_running = true;
  EXPECT_EQ(run(), InstallOutcome(outcome::GameRunning{}));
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

}  // namespace
}  // namespace vantor
