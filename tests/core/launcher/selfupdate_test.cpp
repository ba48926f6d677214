#include "core/launcher/selfupdate.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <limits>
#include <thread>

#include "support/eventually.h"
#include "support/fake_service.h"
#include "support/hashes.h"
#include "support/signing.h"
#include "support/temp_dir.h"

namespace vantor {
namespace selfupdate_test {

namespace fs = std::filesystem;
using test::sha256_hex;

using Downloads = std::map<std::string, LauncherDownload>;

struct OfferCase {
  const char* name;
  std::string latest;
  std::string minimum;
  std::function<void(Downloads&)> change;  // applied to a valid "linux" entry beside a "windows" one
  LoopbackHttp loopback;
  std::variant<NoOffer, UpdateOffer, RefusedOffer> expected;
};

const std::string kSha = std::string(32, 'a') + std::string(32, '0');

UpdateOffer offer(std::string version, bool required) {
  return UpdateOffer{.version = std::move(version),
                     .url = "https://dl.example/launcher-1.1.0",
                     .sha256 = kSha,
                     .signature = "c2lnbmF0dXJl",
                     .size = 1000,
                     .required = required};
}

RefusedOffer must_update(std::string reason) {
  return RefusedOffer{"This launcher must update to 1.1.0 but " + reason + ". Download it again from the website."};
}

TEST(CheckUpdateOffer, JudgesEveryRule) {
  const auto keep = [](Downloads&) {};
  const OfferCase cases[] = {
      {"same version", "1.0.15", "", keep, LoopbackHttp::Refused, NoOffer{}},
      {"no latest", "", "", keep, LoopbackHttp::Refused, NoOffer{}},
      {"optional", "1.1.0", "", keep, LoopbackHttp::Refused, offer("1.1.0", false)},
      {"required", "1.1.0", "1.0.16", keep, LoopbackHttp::Refused, offer("1.1.0", true)},
      {"minimum met", "1.1.0", "1.0.15", keep, LoopbackHttp::Refused, offer("1.1.0", false)},
      {"too old, nothing newer", "1.0.15", "1.1.0", keep, LoopbackHttp::Refused,
       RefusedOffer{"This launcher (1.0.15) is older than the oldest allowed (1.1.0) and no newer one is offered. "
                    "Download it again from the website."}},
      {"newest older than oldest", "1.1.0", "1.2", keep, LoopbackHttp::Refused,
       must_update("the newest one offered is older than the oldest allowed")},
      {"no entry for this system", "1.1.0", "1.0.16", [](Downloads& m) { m.erase("linux"); }, LoopbackHttp::Refused,
       must_update("there is no download for this system")},
      {"system name matched exactly", "1.1.0", "1.0.16",
       [](Downloads& m) {
         m["Linux"] = m["linux"];
         m.erase("linux");
       },
       LoopbackHttp::Refused, must_update("there is no download for this system")},
      {"http address", "1.1.0", "1.0.16", [](Downloads& m) { m["linux"].url = "http://dl.example/x"; },
       LoopbackHttp::Refused, must_update("its download address isn't https")},
      {"http address, optional", "1.1.0", "", [](Downloads& m) { m["linux"].url = "http://dl.example/x"; },
       LoopbackHttp::Refused, NoOffer{}},
      {"http on loopback for a test server", "1.1.0", "",
       [](Downloads& m) { m["linux"].url = "http://127.0.0.1:8080/launcher-1.1.0"; }, LoopbackHttp::Allowed,
       [] {
         auto o = offer("1.1.0", false);
         o.url = "http://127.0.0.1:8080/launcher-1.1.0";
         return o;
       }()},
      {"checksum in capitals", "1.1.0", "",
       [](Downloads& m) { m["linux"].sha256 = std::string(32, 'A') + std::string(32, '0'); }, LoopbackHttp::Refused,
       offer("1.1.0", false)},
      {"63 hex digits", "1.1.0", "1.0.16", [](Downloads& m) { m["linux"].sha256.pop_back(); }, LoopbackHttp::Refused,
       must_update("its checksum is missing")},
      {"not hex", "1.1.0", "1.0.16", [](Downloads& m) { m["linux"].sha256[3] = 'g'; }, LoopbackHttp::Refused,
       must_update("its checksum is missing")},
      {"size 0", "1.1.0", "1.0.16", [](Downloads& m) { m["linux"].size = 0; }, LoopbackHttp::Refused,
       must_update("its size is wrong")},
      {"size 300 MiB", "1.1.0", "1.0.16", [](Downloads& m) { m["linux"].size = 300ull << 20; }, LoopbackHttp::Refused,
       must_update("its size is wrong")},
      {"size 300 MiB, optional", "1.1.0", "", [](Downloads& m) { m["linux"].size = 300ull << 20; },
       LoopbackHttp::Refused, NoOffer{}},
      {"blank signature", "1.1.0", "1.0.16", [](Downloads& m) { m["linux"].signature = " \n\t"; },
       LoopbackHttp::Refused, must_update("it isn't signed")},
      {"signature trimmed", "1.1.0", "", [](Downloads& m) { m["linux"].signature = "  c2lnbmF0dXJl\n"; },
       LoopbackHttp::Refused, offer("1.1.0", false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Downloads downloads{
        {"linux",
         LauncherDownload{
             .url = "https://dl.example/launcher-1.1.0", .size = 1000, .sha256 = kSha, .signature = "c2lnbmF0dXJl"}},
        {"windows", LauncherDownload{.url = "https://dl.example/w", .size = 5, .sha256 = kSha, .signature = "x"}}};
    c.change(downloads);
    const OfferCheck result = check_update_offer(c.latest, c.minimum, downloads, "1.0.15", "linux", c.loopback);
    ASSERT_EQ(result.index(), c.expected.index());
    if (const auto* refused = std::get_if<RefusedOffer>(&result)) {
      EXPECT_EQ(refused->text, std::get<RefusedOffer>(c.expected).text);
    }
    if (const auto* got = std::get_if<UpdateOffer>(&result)) {
      const auto& want = std::get<UpdateOffer>(c.expected);
      EXPECT_EQ(got->version, want.version);
      EXPECT_EQ(got->url, want.url);
      EXPECT_EQ(got->sha256, want.sha256);
      EXPECT_EQ(got->signature, want.signature);
      EXPECT_EQ(got->size, want.size);
      EXPECT_EQ(got->required, want.required);
    }
  }
}

TEST(CheckUpdateSignature, AcceptsOnlyTheStatementSignedByATrustedKey) {
  const auto signer = test::TestSigner::generate();
  const auto stranger = test::TestSigner::generate();
  const UpdateOffer base = offer("1.1.0", false);
  const std::string statement = update_statement("1.1.0", "linux", 1000, kSha);
  const SigningTrust trusted{.trusted_keys = {stranger.public_key(), signer.public_key()}};
  struct Case {
    const char* name;
    std::string signature;
    SigningTrust trust;
    std::optional<std::string> reason;  // none: accepted
  };
  const Case cases[] = {
      {"second key signed it", signer.sign_base64(statement), trusted, std::nullopt},
      {"not base64", "not base64!", trusted, "its signature isn't base64"},
      {"unpadded", signer.sign_base64(statement).substr(0, 86), trusted, "its signature isn't base64"},
      {"63 bytes", test::base64(signer.sign(statement).substr(0, 63)), trusted,
       "its signature is 63 bytes instead of 64"},
      {"signed for another size", signer.sign_base64(update_statement("1.1.0", "linux", 1001, kSha)), trusted,
       "its signature doesn't match this launcher's key"},
      {"signed for another system", signer.sign_base64(update_statement("1.1.0", "windows", 1000, kSha)), trusted,
       "its signature doesn't match this launcher's key"},
      {"untrusted key", stranger.sign_base64(statement), SigningTrust{.trusted_keys = {signer.public_key()}},
       "its signature doesn't match this launcher's key"},
      {"no key", signer.sign_base64(statement), SigningTrust{},
       "this launcher was built without its signing key, so it can't check an update"},
      {"no key, development build", "anything", SigningTrust{.dev_build = true}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateOffer o = base;
    o.signature = c.signature;
    const auto result = check_update_signature(o, "linux", c.trust);
    if (c.reason) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), *c.reason);
    } else {
      EXPECT_TRUE(result.has_value()) << result.error();
    }
  }
}

// The launcher download against the fake download host, with a key made for the test.
class DownloadUpdateTest : public testing::Test {
 protected:
  DownloadUpdateTest() { test::trust_test_authority(); }

  // An offer whose statement (size, SHA-256) describes `bytes`, signed by the trusted key.
  UpdateOffer offer_for(std::string_view bytes, std::string path = "/dl/launcher") const {
    UpdateOffer o{.version = "1.1.0", .url = host.url(path), .sha256 = sha256_hex(bytes), .size = bytes.size()};
    resign(o);
    return o;
  }
  void resign(UpdateOffer& o) const {
    o.signature = signer.sign_base64(update_statement(o.version, "linux", o.size, o.sha256));
  }

  std::expected<fs::path, std::string> download(const UpdateOffer& o,
                                                std::chrono::milliseconds idle = std::chrono::seconds(5)) {
    const HttpAgent agent = build_http_agent(LoopbackHttp::Refused, std::chrono::seconds(5), idle, IpFamily::Any);
    return download_launcher_update(agent, o, "linux", trust, tmp, [this](std::uint64_t done, std::uint64_t size) {
      progress.emplace_back(done, size);
    });
  }

  test::TempDir dir;
  fs::path tmp = dir / "data/tmp";
  test::FakeService host;
  test::TestSigner signer = test::TestSigner::generate();
  SigningTrust trust{.trusted_keys = {signer.public_key()}};
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
};

TEST_F(DownloadUpdateTest, ProvesAndKeepsTheNewProgramInTmp) {
  const std::string program(200'000, 'p');  // several pieces
  host.serve_file("/dl/launcher", program);
  const auto path = download(offer_for(program));
  ASSERT_TRUE(path.has_value()) << path.error();
  EXPECT_EQ(*path, tmp / "launcher-1.1.0.new");
  EXPECT_EQ(test::read_file(*path), program);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().first, 200000u);
  EXPECT_EQ(progress.back().second, 200000u);
  for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_LT(progress[i - 1].first, progress[i].first);
  const auto sent = host.requests_to("/dl/launcher");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("Accept-Encoding"), "identity");
  EXPECT_EQ(sent[0].header("Authorization"), std::nullopt);
}

TEST_F(DownloadUpdateTest, RefusesWhatDoesntMatchTheOfferAndDeletesIt) {
  const std::string program = "new program bytes";
  host.serve_file("/dl/launcher", program);
  struct Case {
    const char* name;
    std::function<void(UpdateOffer&)> change;
    std::string reason;
    bool requested = true;
  };
  const Case cases[] = {
      {"one byte longer than offered", [&](UpdateOffer& o) { o.size -= 1; },
       "it is larger than the " + std::to_string(program.size() - 1) + " bytes it should be"},
      {"one byte shorter than offered", [&](UpdateOffer& o) { o.size += 1; },
       "it is " + std::to_string(program.size()) + " bytes instead of " + std::to_string(program.size() + 1)},
      {"another file's checksum", [&](UpdateOffer& o) { o.sha256 = std::string(64, 'c'); },
       "its SHA-256 is " + sha256_hex(program) + ", not " + std::string(64, 'c')},
      {"missing on the host", [&](UpdateOffer& o) { o.url = host.url("/dl/missing"); },
       "the download server answered 404"},
      {"plain http", [&](UpdateOffer& o) { o.url = "http://127.0.0.1:1/dl"; },
       "address refused: plain http is refused; only https", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateOffer o = offer_for(program);
    c.change(o);
    resign(o);
    const std::size_t before = host.requests().size();
    const auto result = download(o);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.reason);
    EXPECT_EQ(host.requests().size(), before + (c.requested ? 1 : 0));
    EXPECT_FALSE(fs::exists(tmp / "launcher-1.1.0.new"));
  }
}

TEST_F(DownloadUpdateTest, ABadSignatureStopsItBeforeAnyRequest) {
  const std::string program = "new program bytes";
  UpdateOffer o = offer_for(program);
  o.size += 1;  // the statement no longer matches the signature
  const auto result = download(o);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "its signature doesn't match this launcher's key");
  EXPECT_TRUE(host.requests().empty());
}

TEST_F(DownloadUpdateTest, AConnectionThatStallsIsLost) {
  host.answer_stalled("GET", "/dl/stall", "partial", 100);
  const UpdateOffer o = offer_for(std::string(100, 'x'), "/dl/stall");
  const auto result = download(o, std::chrono::milliseconds(300));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "connection lost (Timed out)");
  EXPECT_FALSE(fs::exists(tmp / "launcher-1.1.0.new"));
}

TEST_F(DownloadUpdateTest, ABodyCutShortSaysConnectionLostOnceWithTheSystemsReason) {
  host.answer_stalled("GET", "/dl/cut", "partial", 100);
  const UpdateOffer o = offer_for(std::string(100, 'x'), "/dl/cut");
  std::thread cut([&] {
    if (host.wait_for_requests(1, "/dl/cut")) host.release_stalls();
  });
  const auto result = download(o);
  cut.join();
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().starts_with("connection lost (")) << result.error();
  EXPECT_EQ(result.error().find("Connection lost"), std::string::npos) << result.error();
  EXPECT_GT(result.error().size(), std::string("connection lost ()").size());
}

TEST_F(DownloadUpdateTest, ATmpFolderThatCantBeMadeGivesTheSystemsText) {
  test::write_file(dir / "data", "a file where the data folder should be");
  const std::string program = "new program bytes";
  const auto result = download(offer_for(program));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), std::make_error_code(std::errc::not_a_directory).message());
}

// The real file system with one chosen operation failing, so a swap can be cut off half-way.
class FailingFiles : public UpdateFiles {
 public:
  enum class Step { None, Copy, Mode, MoveAside, PutInPlace };
  explicit FailingFiles(Step fail) : fail_(fail) {}

  std::error_code remove(const fs::path& p) override { return real().remove(p); }
  std::error_code rename(const fs::path& from, const fs::path& to) override {
    const std::string f = from.filename().string(), t = to.filename().string();
    if (fail_ == Step::Copy && t.ends_with(".new") && !f.ends_with(".old")) return cross_device();
    if (fail_ == Step::MoveAside && t.ends_with(".old")) return denied();
    if (fail_ == Step::PutInPlace && f.ends_with(".new")) return denied();
    return real().rename(from, to);
  }
  std::error_code copy(const fs::path& from, const fs::path& to) override {
    if (fail_ == Step::Copy) {
      // A copy that dies after writing part of the file.
      (void)real().copy(from, to);
      return std::make_error_code(std::errc::no_space_on_device);
    }
    return real().copy(from, to);
  }
  std::error_code copy_mode(const fs::path& from, const fs::path& to) override {
    if (fail_ == Step::Mode) return denied();
    return real().copy_mode(from, to);
  }

 private:
  static UpdateFiles& real() { return system_update_files(); }
  static std::error_code denied() { return std::make_error_code(std::errc::permission_denied); }
  static std::error_code cross_device() { return std::make_error_code(std::errc::cross_device_link); }
  Step fail_;
};

class SwapTest : public testing::Test {
 protected:
  void SetUp() override {
    test::write_file(program, "old program");
    fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    test::write_file(download, "new program");
    fs::permissions(download, fs::perms::owner_read | fs::perms::owner_write);
    test::write_file(with_suffix(program, ".old"), "older leftover");
  }

  test::TempDir dir;
  fs::path program = dir / "bin/vantor-launcher";
  fs::path download = dir / "data/tmp/launcher-1.0.16.new";
};

TEST_F(SwapTest, PutsTheNewProgramInPlaceRunnableAndKeepsTheOld) {
  ASSERT_TRUE(swap_launcher_program(download, program).has_value());
  EXPECT_EQ(test::read_file(program), "new program");
  EXPECT_EQ(test::read_file(with_suffix(program, ".old")), "old program");
  EXPECT_FALSE(fs::exists(download));
  EXPECT_FALSE(fs::exists(with_suffix(program, ".new")));
  EXPECT_EQ(fs::status(program).permissions(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

TEST_F(SwapTest, CopiesWhenTheDownloadCantBeMoved) {
  // A cross-device rename fails; the swap falls back to a copy and removes the download.
  class CrossDevice : public FailingFiles {
   public:
    CrossDevice() : FailingFiles(Step::None) {}
    std::error_code rename(const fs::path& from, const fs::path& to) override {
      if (from.filename().string().starts_with("launcher-")) return std::make_error_code(std::errc::cross_device_link);
      return FailingFiles::rename(from, to);
    }
  } files;
  ASSERT_TRUE(swap_launcher_program(download, program, files).has_value());
  EXPECT_EQ(test::read_file(program), "new program");
  EXPECT_FALSE(fs::exists(download));
}

TEST_F(SwapTest, AFailureAtAnyStepLeavesTheRunningProgramInPlace) {
  using Step = FailingFiles::Step;
  struct Case {
    const char* name;
    Step step;
    std::string reason;
  };
  const std::string denied = std::make_error_code(std::errc::permission_denied).message();
  const Case cases[] = {
      {"copy", Step::Copy,
       "the launcher's folder can't be written to (" + std::make_error_code(std::errc::no_space_on_device).message() +
           ")"},
      {"mode", Step::Mode, "the launcher's folder can't be written to (" + denied + ")"},
      {"move aside", Step::MoveAside, "the running launcher couldn't be moved aside (" + denied + ")"},
      {"put in place", Step::PutInPlace, "the new launcher couldn't be put in place (" + denied + ")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    FailingFiles files(c.step);
    const auto result = swap_launcher_program(download, program, files);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.reason);
    EXPECT_EQ(test::read_file(program), "old program");
    EXPECT_TRUE(fs::status(program).permissions() ==
                (fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec));
    EXPECT_FALSE(fs::exists(with_suffix(program, ".new")));
  }
}

TEST(SwapWithoutOwnPath, RefusesRatherThanTouchTheWorkingFolder) {
  const auto result = swap_launcher_program("/nowhere/launcher-1.new", "");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "the launcher's own file can't be found");
}

TEST(RemoveUpdateLeftovers, DeletesTheOldProgramAndLauncherDownloadsOnly) {
  test::TempDir dir;
  const fs::path program = dir / "vantor-launcher";
  test::write_file(program, "running");
  test::write_file(dir / "vantor-launcher.old", "old");
  test::write_file(dir / "tmp/launcher-1.0.16.new", "partial");
  test::write_file(dir / "tmp/launcher-", "odd");
  test::write_file(dir / "tmp/notes.txt", "keep");
  remove_update_leftovers(program, dir / "tmp");
  EXPECT_TRUE(fs::exists(program));
  EXPECT_FALSE(fs::exists(dir / "vantor-launcher.old"));
  EXPECT_FALSE(fs::exists(dir / "tmp/launcher-1.0.16.new"));
  EXPECT_FALSE(fs::exists(dir / "tmp/launcher-"));
  EXPECT_TRUE(fs::exists(dir / "tmp/notes.txt"));
  remove_update_leftovers(program, dir / "missing-tmp");  // nothing to list: no crash
}

TEST(RestartUpdated, StartsTheProgramWithUpdated) {
  test::TempDir dir;
  const fs::path program = dir / "new launcher";
  // The stand-in launcher records its arguments beside itself.
  test::write_file(program, "#!/bin/sh\nprintf '%s|' \"$@\" > \"$0.args.tmp\" && mv \"$0.args.tmp\" \"$0.args\"\n");
  fs::permissions(program, fs::perms::owner_all);
  ASSERT_TRUE(restart_updated(program).has_value());
  const fs::path args = dir / "new launcher.args";
  test::eventually([&] { return fs::exists(args); });
  EXPECT_EQ(test::read_file(args), "--updated|");
}

TEST(RestartUpdated, GivesTheSystemsTextWhenTheProgramIsMissing) {
  test::TempDir dir;
  const auto result = restart_updated(dir / "gone");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), std::make_error_code(std::errc::no_such_file_or_directory).message());
}

}  // namespace selfupdate_test
}  // namespace vantor
