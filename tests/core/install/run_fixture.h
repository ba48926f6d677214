/*
 * Publishes signed file lists on a fake HTTP host and builds install requests whose callbacks read
 * this fixture's own fields, so a test steers token answers, refusals, cancellation, pausing and
 * the game's state by setting those fields between calls. `publish` must come before `run`,
 * because the request's default list and signature addresses only get answers once `publish` has
 * set them. After a run, `expect_installed` checks the files, the saved install state and the kept
 * file list. `count_in_log` and `file_requests` count what happened since the fixture was built.
 */
#pragma once

// A download host on loopback with signed builds, a token source and an install-run request
// over a temporary install folder, for the tests of the install run and the file-list fetch.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "core/files/install_state.h"
#include "core/files/signed.h"
#include "core/files/verify.h"
#include "core/install/install.h"
#include "core/launcher/launcher_env.h"
#include "support/fake_service.h"
#include "support/log_mark.h"
#include "support/manual_clock.h"
#include "support/signing.h"
#include "support/temp_dir.h"

namespace vantor::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One file of a build: its path inside the install folder, its exact bytes, and whether the list
// marks it executable.
struct BuildFile {
  std::string path;
  std::string content;
  bool exec = false;
};

// Makes repeatable bytes, each one `seed` plus a value from 0 to 25, so with seed 'a' every byte
// is a lowercase letter. For example i=1 gives seed+13, i=2 gives seed+0 since 26%26 is 0, and
// i=97 gives (1261+1)%26 = 14.
inline std::string content_of(std::size_t size, char seed) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>(seed + (i * 13 + i / 97) % 26);
  return out;
}

// Hashes the whole string in one update, giving the md5 and sha256 that `publish` writes into each
// list entry.
inline FileDigests digests_of(std::string_view bytes) {
  FileHasher hasher;
  file_hasher_update(hasher, std::as_bytes(std::span(bytes.data(), bytes.size())));
  return file_hasher_finish(hasher);
}

// A download host with signed builds, a token source and a run request over a temporary
// install folder.
class InstallRunTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() { trust_test_authority(); }

  // Gives every test the same platform settings. `free_space` returns an empty optional for every
  // path, so no run depends on the real disk's free space.
  InstallRunTest() {
    platform.os = "linux";
    platform.retry_delays = {5s, 10s, 20s, 40s, 60s};
    platform.download_workers = 3;
    platform.small_file_limit = 8 * 1024 * 1024;
    platform.verify_workers = 2;
    platform.headroom = 64 * 1024 * 1024;
    platform.downloads_per_damaged_file = 3;
    // Each file is served under /files/<version>/<path>, which is the list's base_url followed by
    // the entry's path.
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
    // `files.front()` becomes the Linux launch entry, so `files` must not be empty.
    const json::Value list{{"format", 1},         {"channel", "live"},
                           {"version", version},  {"base_url", host.url("/files/" + version + "/")},
                           {"files", list_files}, {"launch", {{"linux", files.front().path}}}};
    // The signature covers the exact compact text that is served, so the list and its signature
    // stay matched. A later `publish` replaces both answers.
    published_list = json::dump_compact(list);
    published_signature = signer.sign_base64(published_list);
    host.answer("GET", "/live/list.json", 200, published_list);
    host.answer("GET", "/live/list.json.sig", 200, published_signature, "text/plain");
  }

  // Builds a fresh request on each call, so field changes made between runs take effect.
  InstallRequest request() {
    return InstallRequest{
        .manifest_url = channel_list_url,
        .signature_url = channel_signature_url,
        .agent = agent,
        .trust = SigningTrust{.trusted_keys = built_in_trusted_keys()},
        .platform = platform,
        .install_dir = install,
        .expected_channel = std::string("live"),
        .token_source = [this]() -> std::expected<DownloadToken, RenewalError> {
          // Counts every call, refused or not. The first token handed out is "dl-token-1", the
          // second "dl-token-2", and so on.
          ++token_requests;
          // While `token_refusal` holds an error, every token request fails with that error.
          if (token_refusal) return std::unexpected(*token_refusal);
          return DownloadToken{.token = "dl-token-" + std::to_string(token_requests),
                               .manifest_url = token_manifest_url,
                               .signature_url = token_signature_url};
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

  // Each run gets a new request from `request()`, built from the fields as they stand at the time
  // of the call.
  InstallOutcome run(InstallMode mode = InstallMode::Install) {
    const InstallRequest r = request();
    return install_or_update(r, mode);
  }

  // All checks run even when one fails, except the kept-list check, which stops the test if the
  // list can't be read.
  void expect_installed(const std::vector<BuildFile>& files, const std::string& version) {
    for (const auto& f : files) {
      SCOPED_TRACE(f.path);
      EXPECT_EQ(read_file(install / f.path), f.content);
    }
    const InstallState state = load_install_state(install);
    EXPECT_EQ(state.status, InstallStatus::Ready);
    EXPECT_EQ(state.version, version);
    // An empty `parts` list means no partial downloads were left in the state.
    EXPECT_TRUE(state.parts.empty());
    EXPECT_EQ(state.files.size(), files.size());
    // The kept list must check out against the same built-in keys the request trusts, for the
    // "linux" platform.
    auto kept = check_kept_file_list(install, SigningTrust{.trusted_keys = built_in_trusted_keys()}, "linux",
                                     LoopbackHttp::Refused);
    ASSERT_TRUE(kept.has_value()) << kept.error();
    EXPECT_EQ(kept->manifest.version, version);
  }

  // Log lines containing `needle` written since the test began.
  [[nodiscard]] std::size_t count_in_log(std::string_view needle) const {
    const std::string log = log_mark.since();
    std::size_t n = 0;
    // The search starts again one byte after each hit, so overlapping matches all count: "aa" is
    // found twice in "aaa".
    for (auto pos = log.find(needle); pos != std::string::npos; pos = log.find(needle, pos + 1)) ++n;
    return n;
  }

  std::size_t file_requests() const {
    std::size_t n = 0;
    // Only build-file downloads count. Fetches of the list and of its signature don't.
    for (const auto& r : host.requests()) n += r.path.starts_with("/files/") ? 1 : 0;
    return n;
  }

  // Declared first, so the log mark is set before anything else here can write to the log.
  LogMark log_mark;
  TempDir dir;
  // Must stay declared before `channel_list_url` and `channel_signature_url`, because members are
  // built in declaration order and those two call `host.url`.
  FakeService host;
  TestSigner signer = TestSigner::built_in(1);
  std::string published_list;  // the last list and signature `publish` put on the host
  std::string published_signature;
  HttpAgent agent = build_http_agent(LoopbackHttp::Refused, 5s, 5s, IpFamily::Any);
  ManualClock clock;
  // A rate of 0 sets no limit, so downloads are never held back unless a test sets a rate.
  SpeedLimiter limiter{0, clock};
  std::atomic<bool> cancel{false};
  std::atomic<bool> pause{false};
  std::atomic<bool> recheck{false};
  std::atomic<bool> game_running{false};
  Guarded<JobProgress> job;
  Platform platform;
  // Depends on `dir`, which is declared earlier and so is built first.
  fs::path install = dir.path() / "Vantor";
  int token_requests = 0;
  std::optional<RenewalError> token_refusal;
  std::string token_manifest_url;  // the addresses that the token answers carry
  std::string token_signature_url;
  // The channel's addresses in the launcher document.
  std::optional<std::string> channel_list_url = host.url("/live/list.json");
  std::string channel_signature_url = host.url("/live/list.json.sig");
};

}  // namespace vantor::test
